#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "ui/MainRunLoopBridge.hpp"

class QApplication;

namespace vx::ui {

// The process's QApplication, made on the main thread (the one that called
// dispatch::initializeMainThread), with its event loop serving the main run loop.
// One per process, for the life of the UI.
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
    // passes; false on time-out. The loop ends with QCoreApplication::exit: quit() would
    // close every window first.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    QApplication& qt() noexcept { return *qt_; }

private:
    std::unique_ptr<QApplication> qt_;
    std::unique_ptr<MainRunLoopBridge> bridge_;
};

}  // namespace vx::ui
