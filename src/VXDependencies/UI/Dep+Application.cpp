/*
 * Implements the application dependency on QApplication: the live value lists top-level windows
 * and walks a chain from the focus widget up to the application until one object accepts the
 * action; the test value returns no windows and drops actions.
 */
#include "VXDependencies/UI/Dep+Application.hpp"

#include <QApplication>
#include <QWidget>

#include "ui/Action.hpp"

namespace vx::NSApplication {
namespace {

std::vector<QWidget*> applicationWindows() {
    std::vector<QWidget*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isWindow()) windows.push_back(widget);
    }
    return windows;
}

std::vector<QObject*> responderChain() {
    std::vector<QObject*> chain;
    if (QWidget* window = QApplication::activeWindow()) {
        // Walks parents from the focus widget and stops before the window, which is appended once
        // afterwards; without a focus widget only the window is added.
        for (QWidget* w = window->focusWidget(); w && w != window; w = w->parentWidget()) chain.push_back(w);
        chain.push_back(window);
    }
    chain.push_back(QCoreApplication::instance());
    return chain;
}

void sendActionUpTheChain(std::string_view selector, QObject* sender) {
    for (QObject* responder : responderChain()) {
        if (responder && ui::invokeAction(*responder, selector, sender)) return;
    }
}

}  // namespace

Dependency Dependency::liveValue() { return Dependency{applicationWindows, sendActionUpTheChain}; }

Dependency Dependency::testValue() {
    return Dependency{[] { return std::vector<QWidget*>{}; }, [](std::string_view, QObject*) {}};
}

}  // namespace vx::NSApplication
