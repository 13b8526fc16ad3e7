#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "pasteboard/Pasteboard.hpp"

namespace vx::pasteboard {

// The waiters of a pasteboard that notifies changes (Pasteboard::watchChangeCount). The pasteboard
// raises its count first and calls notify() after; add() reads the count under the lock notify()
// takes, so a waiter is either kept in time for that notify() or sees the raised count and runs at
// once: no change slips between a reader's last look and its sleep. Any thread.
class ChangeWaiters final : public std::enable_shared_from_this<ChangeWaiters> {
public:
    static std::shared_ptr<ChangeWaiters> make() { return std::make_shared<ChangeWaiters>(); }

    ChangeWatch add(const std::atomic<std::int64_t>& count, std::int64_t seen, std::function<void()> onChange);
    // Runs every waiter kept so far, once, outside the lock.
    void notify();
    // Waiters kept and not yet run or withdrawn.
    std::size_t size() const;

private:
    void withdraw(std::uint64_t id) noexcept;

    mutable std::mutex mutex_;
    std::uint64_t nextId_ = 1;
    // A pasteboard has a waiter or two at a time.
    std::vector<std::pair<std::uint64_t, std::function<void()>>> waiters_;
};

}  // namespace vx::pasteboard
