#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include "ui/MainRunLoopBridge.hpp"

class QApplication;

namespace vx::ui {

class ModalSessions;
class Window;

// The process's QApplication, made on the main thread (the one that called
// dispatch::initializeMainThread), with its event loop serving the main run loop.
// One per process, for the life of the UI. Closing the last window does not end it.
class Application {
public:
    // `argc` and `argv` must outlive the application, as QApplication requires.
    // Throws std::logic_error off the main thread or when a QCoreApplication exists.
    Application(int& argc, char** argv);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Runs Qt's event loop until QCoreApplication::quit(); gives its exit code.
    int exec();
    // Runs Qt's event loop until `done` holds (looked at every millisecond) or `timeout`
    // passes; false when `done` still does not hold at the end. The loop ends with
    // QCoreApplication::exit: quit() would close every window first.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    QApplication& qt() noexcept { return *qt_; }

    // The process's application; std::logic_error while there is none.
    static Application& shared();

    // Starts an application-modal session for `window` and returns at once: no nested event
    // loop, so main-queue items and timers go on as before. The window is shown, raised and
    // activated. Until the session ends, mouse, key, wheel and touch input to the other
    // windows is dropped, except windows that work when modal and the modal window's own
    // child windows and popups; a blocked window that gets activated hands activation back.
    // Sessions nest: the innermost one whose window is shown decides (a modal window hidden
    // without being stopped blocks nothing until it is shown again). A session whose window
    // closes or is destroyed ends, wherever it stands.
    void runModal(const std::shared_ptr<Window>& window);
    // Ends the innermost session; nothing when there is none.
    void stopModal();
    // Ends the innermost session of `window` wherever it stands in the stack; nothing when it
    // has none. A window that closes ends its sessions itself.
    void stopModal(const Window& window);
    // The innermost session's window, or none.
    std::shared_ptr<Window> modalWindow() const;
    // How many sessions are running.
    std::size_t modalSessionCount() const;

private:
    std::unique_ptr<QApplication> qt_;
    std::unique_ptr<MainRunLoopBridge> bridge_;
    std::unique_ptr<ModalSessions> modal_;
};

}  // namespace vx::ui
