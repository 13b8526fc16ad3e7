/*
 * Loads its view once, on first access, and deletes it on destruction only if no parent has taken
 * it.
 */
#include "ui/ViewController.hpp"

#include <QWidget>

#include "ui/Window.hpp"

namespace vx::ui {

ViewController::ViewController() = default;

ViewController::~ViewController() {
    // A view that no window took is still ours.
    if (view_ && !view_->parent()) delete view_.data();
}

QWidget* ViewController::view() {
    // loaded_ is set first, so a view that is null or later destroyed is never loaded again.
    if (!loaded_) {
        loaded_ = true;
        view_ = loadView();
    }
    return view_.data();
}

QWidget* ViewController::loadView() { return new QWidget; }

std::shared_ptr<Window> ViewController::window() const {
    if (!view_) return nullptr;
    auto* window = dynamic_cast<Window*>(view_->window());
    return window ? window->weak_from_this().lock() : nullptr;
}

}  // namespace vx::ui
