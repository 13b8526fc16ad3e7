#include "ui/Application.hpp"

#include <QApplication>
#include <QTimer>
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

bool Application::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    if (done()) return true;
    bool met = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done()) {
            met = true;
            QCoreApplication::exit(0);
        }
    });
    poll.start(1);
    QTimer::singleShot(timeout, &poll, [] { QCoreApplication::exit(0); });
    exec();
    return met;
}

}  // namespace vx::ui
