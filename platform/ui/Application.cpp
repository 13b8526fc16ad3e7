#include "ui/Application.hpp"

#include <QApplication>
#include <QTimer>
#include <stdexcept>

#include "dispatch/Runtime.hpp"
#include "ui/AccessibleInterfaces.hpp"
#include "ui/ModalSessions.hpp"
#include "ui/Window.hpp"

namespace vx::ui {

namespace {
Application* sharedApplication = nullptr;
}  // namespace

Application::Application(int& argc, char** argv) {
    // Qt's GUI thread must be the thread whose loop drains the main queue.
    if (!dispatch::isMainThread()) throw std::logic_error("ui::Application: not on the main thread");
    if (QCoreApplication::instance()) throw std::logic_error("ui::Application: a QCoreApplication exists already");
    qt_ = std::make_unique<QApplication>(argc, argv);
    // The application ends when it decides to, not when its last panel or modal closes.
    QApplication::setQuitOnLastWindowClosed(false);
    installAccessibleInterfaces();
    bridge_ = std::make_unique<MainRunLoopBridge>();
    modal_ = std::make_unique<ModalSessions>();
    sharedApplication = this;
}

Application::~Application() {
    sharedApplication = nullptr;
    modal_.reset();
    bridge_.reset();
    qt_.reset();
}

Application& Application::shared() {
    if (!sharedApplication) throw std::logic_error("ui::Application: there is no application");
    return *sharedApplication;
}

void Application::runModal(const std::shared_ptr<Window>& window) { modal_->start(window); }
void Application::stopModal() { modal_->stopInnermost(); }
void Application::stopModal(const Window& window) { modal_->stop(window); }
std::shared_ptr<Window> Application::modalWindow() const { return modal_->innermost(); }
std::size_t Application::modalSessionCount() const { return modal_->count(); }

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
    // Someone else may have ended the loop in the very turn that made `done` hold.
    return met || done();
}

}  // namespace vx::ui
