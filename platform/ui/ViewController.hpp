#pragma once

#include <QPointer>
#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace vx::ui {

class Window;

// Manages one view, loaded on first access through loadView(). Until the view is placed
// in a window the controller owns it; once placed, it belongs to the window (Qt's parent
// rule) and the controller only keeps a guarded pointer to it.
class ViewController {
public:
    ViewController();
    virtual ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // The view, loaded now if it was not; null once its window has destroyed it.
    QWidget* view();
    bool isViewLoaded() const noexcept { return loaded_; }

    const std::optional<std::string>& title() const noexcept { return title_; }
    void setTitle(std::optional<std::string> title) { title_ = std::move(title); }

    // The window of the view, or none.
    std::shared_ptr<Window> window() const;

protected:
    // Makes the view; a plain empty widget unless overridden.
    virtual QWidget* loadView();

private:
    QPointer<QWidget> view_;
    bool loaded_ = false;
    std::optional<std::string> title_;
};

}  // namespace vx::ui
