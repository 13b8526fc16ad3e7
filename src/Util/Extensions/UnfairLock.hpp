#pragma once

#include <atomic>
#include <mutex>
#include <thread>
#include <utility>

namespace vx {

// The small non-recursive lock for flags, counters and subscriber state. Locking
// allocates nothing. Like the platform's unfair lock it has an owner: locking it again
// on the holding thread, or unlocking it from another thread, stops the process.
// Shared by reference (a member or a shared_ptr), never copied.
class UnfairLock {
public:
    UnfairLock() noexcept = default;
    UnfairLock(const UnfairLock&) = delete;
    UnfairLock& operator=(const UnfairLock&) = delete;

    void lock() noexcept {
        const auto self = std::this_thread::get_id();
        if (owner_.load(std::memory_order_relaxed) == self) misuse("lock taken again by its holder");
        mutex_.lock();
        owner_.store(self, std::memory_order_relaxed);
    }

    bool try_lock() noexcept {
        const auto self = std::this_thread::get_id();
        if (owner_.load(std::memory_order_relaxed) == self) misuse("lock taken again by its holder");
        if (!mutex_.try_lock()) return false;
        owner_.store(self, std::memory_order_relaxed);
        return true;
    }

    void unlock() noexcept {
        if (owner_.load(std::memory_order_relaxed) != std::this_thread::get_id()) misuse("unlocked by a thread that does not hold it");
        owner_.store(std::thread::id{}, std::memory_order_relaxed);
        mutex_.unlock();
    }

    // Runs `body` under the lock and returns its result; the lock is released also
    // when `body` throws, and the exception passes on unchanged.
    template <class F>
    decltype(auto) withLock(F&& body) {
        std::lock_guard<UnfairLock> guard(*this);
        return std::forward<F>(body)();
    }

private:
    [[noreturn]] static void misuse(const char* what) noexcept;

    std::mutex mutex_;
    std::atomic<std::thread::id> owner_{};
};

}  // namespace vx
