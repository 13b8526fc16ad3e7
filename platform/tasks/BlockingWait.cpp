#include "tasks/BlockingWait.hpp"

#include "dispatch/DispatchTime.hpp"
#include "dispatch/Runtime.hpp"

namespace vx::tasks::detail {

Rendezvous::Rendezvous() {
    if (dispatch::isMainThread()) mainLoop_ = dispatch::RunLoop::main();
}

void Rendezvous::signal() {
    {
        std::lock_guard lock(mutex_);
        signalled_ = true;
    }
    // A due timer with nothing to do makes the main loop's runOnce return, even in a
    // nested run inside a main-queue item, which a plain wake-up would not.
    if (mainLoop_) mainLoop_->addTimer(dispatch::DispatchTime::now(), std::nullopt, [] {});
    else done_.notify_one();
}

void Rendezvous::wait() {
    std::unique_lock lock(mutex_);
    if (!mainLoop_) {
        done_.wait(lock, [this] { return signalled_; });
        return;
    }
    while (!signalled_) {
        lock.unlock();
        mainLoop_->runOnce(dispatch::DispatchTime::distantFuture());
        lock.lock();
    }
}

}  // namespace vx::tasks::detail
