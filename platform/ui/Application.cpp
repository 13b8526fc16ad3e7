#include "ui/Application.hpp"

#include <QApplication>
#include <stdexcept>

#include "dispatch/Runtime.hpp"

namespace vx::ui {

Application::Application(int& argc, char** argv) {
    // Qt's GUI thread must be the thread whose loop drains the main queue.
    if (!dispatch::isMainThread()) throw std::logic_error("ui::Application: not on the main thread");
    if (QCoreApplication::instance()) throw std::logic_error("ui::Application: a QCoreApplication exists already");
    qt_ = std::make_unique<QApplication>(argc, argv);
    bridge_ = std::make_unique<MainRunLoopBridge>();
}

Application::~Application() {
    bridge_.reset();
    qt_.reset();
}

int Application::exec() { return QApplication::exec(); }

}  // namespace vx::ui
