#include "tasks/Cancellation.hpp"

namespace vx::tasks::detail {

void CancellationState::cancel() {
    std::unique_lock lock(mutex_);
    if (cancelled_.exchange(true, std::memory_order_acq_rel)) return;
    cancellingThread_ = std::this_thread::get_id();
    // One handler at a time, taken out just before it runs: a handler still in the list
    // can be removed by its wait's clean-up, and the one running is the only one that
    // clean-up has to wait for.
    while (!handlers_.empty()) {
        auto handler = std::move(handlers_.front().second);
        running_ = handlers_.front().first;
        handlers_.erase(handlers_.begin());
        lock.unlock();
        handler();
        handler = nullptr;  // its captures go before the wait it belongs to may end
        lock.lock();
        running_ = 0;
        finished_.notify_all();
    }
}

std::uint64_t CancellationState::addHandler(std::function<void()> handler) {
    {
        std::lock_guard lock(mutex_);
        if (!cancelled_.load(std::memory_order_relaxed)) {
            const std::uint64_t id = nextId_++;
            handlers_.emplace_back(id, std::move(handler));
            return id;
        }
    }
    handler();
    return 0;
}

void CancellationState::removeHandler(std::uint64_t id) {
    std::function<void()> removed;  // released outside the lock
    std::unique_lock lock(mutex_);
    for (auto it = handlers_.begin(); it != handlers_.end(); ++it) {
        if (it->first == id) {
            removed = std::move(it->second);
            handlers_.erase(it);
            return;
        }
    }
    // Called from inside that very handler (it ended the wait inline), waiting would never end.
    if (cancellingThread_ == std::this_thread::get_id()) return;
    finished_.wait(lock, [&] { return running_ != id; });
}

}  // namespace vx::tasks::detail
