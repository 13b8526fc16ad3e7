/*
 * Keeps callbacks waiting for a change count to leave a value, and runs each once or withdraws it.
 * add() reads the count under the mutex notify() takes the list with, so a waiter is either kept
 * before the next notify() or runs at once. Ids start at 1, so 0 means none was kept.
 */
#include "pasteboard/ChangeWaiters.hpp"

#include <algorithm>

namespace vx::pasteboard {

ChangeWatch ChangeWaiters::add(const std::atomic<std::int64_t>& count, std::int64_t seen,
                               std::function<void()> onChange) {
    std::uint64_t id = 0;
    {
        std::lock_guard lock(mutex_);
        if (count.load(std::memory_order_acquire) == seen) {
            id = nextId_++;
            waiters_.emplace_back(id, std::move(onChange));
        }
    }
    if (id == 0) {
        onChange();
        return {};
    }
    // Holds the waiters weakly, so cancelling after they are gone does nothing.
    return ChangeWatch([weak = weak_from_this(), id] {
        if (auto self = weak.lock()) self->withdraw(id);
    });
}

void ChangeWaiters::notify() {
    std::vector<std::pair<std::uint64_t, std::function<void()>>> woken;
    {
        std::lock_guard lock(mutex_);
        // Swapped out, so a waiter added while these run waits for a later notify().
        woken.swap(waiters_);
    }
    for (auto& waiter : woken) waiter.second();
}

std::size_t ChangeWaiters::size() const {
    std::lock_guard lock(mutex_);
    return waiters_.size();
}

void ChangeWaiters::withdraw(std::uint64_t id) noexcept {
    std::function<void()> released;
    {
        std::lock_guard lock(mutex_);
        const auto it = std::find_if(waiters_.begin(), waiters_.end(), [id](const auto& w) { return w.first == id; });
        if (it == waiters_.end()) return;
        released = std::move(it->second);
        waiters_.erase(it);
    }
    // What the waiter holds is released outside the lock.
}

}  // namespace vx::pasteboard
