#pragma once

#include <mutex>
#include <utility>

namespace vx {

// Runs `body` between lock() and unlock() of any lock object (std::mutex,
// std::recursive_mutex, UnfairLock, ...) and returns its result. The lock is released
// also when `body` throws; the exception reaches the caller unchanged.
template <class Lockable, class F>
decltype(auto) withLock(Lockable& lock, F&& body) {
    std::lock_guard<Lockable> guard(lock);
    return std::forward<F>(body)();
}

}  // namespace vx
