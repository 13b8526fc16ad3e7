#pragma once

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
    QApplication& qt() noexcept { return *qt_; }

private:
    std::unique_ptr<QApplication> qt_;
    std::unique_ptr<MainRunLoopBridge> bridge_;
};

}  // namespace vx::ui
