/*
 * Ties the main dispatch run loop to Qt's event loop: a read notifier on the loop's descriptor
 * calls handlePending whenever the descriptor becomes readable.
 */
#include "ui/MainRunLoopBridge.hpp"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <stdexcept>

#include "dispatch/RunLoop.hpp"
#include "dispatch/Runtime.hpp"

namespace vx::ui {

MainRunLoopBridge::MainRunLoopBridge() {
    // Both checks run before anything is built, because the notifier must belong to the main
    // thread and needs an application object.
    if (!dispatch::isMainThread()) throw std::logic_error("MainRunLoopBridge: not on the main thread");
    if (!QCoreApplication::instance()) throw std::logic_error("MainRunLoopBridge: no QCoreApplication");
    // The main loop is never destroyed, so the raw pointer stays good.
    dispatch::RunLoop* loop = dispatch::RunLoop::main().get();
    notifier_ = std::make_unique<QSocketNotifier>(loop->descriptor(), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [loop] { loop->handlePending(); });
}

MainRunLoopBridge::~MainRunLoopBridge() = default;

}  // namespace vx::ui
