/*
 * Keeps a one-shot flag under the lock. Only the first cancel passes the observers to notify,
 * which swaps them out and runs them after the lock is released.
 */
#include "Util/Combine/CancellationToken.hpp"

#include <mutex>
#include <utility>

namespace vx {

bool CancellationToken::isCancelled() const {
    std::lock_guard lock(lock_);
    return cancelled_;
}

void CancellationToken::cancel() {
    {
        std::lock_guard lock(lock_);
        // std::exchange returns the old flag, so a repeated cancel returns here without notifying.
        if (std::exchange(cancelled_, true)) return;
    }
    notify();
}

void CancellationToken::onCancel(std::function<void()> observer) {
    {
        std::lock_guard lock(lock_);
        if (!cancelled_) {
            observers_.push_back(std::move(observer));
            return;
        }
    }
    if (observer) observer();
}

void CancellationToken::notify() {
    std::vector<std::function<void()>> taken;
    {
        std::lock_guard lock(lock_);
        // The swap empties the list, so each observer runs at most once.
        taken.swap(observers_);
    }
    for (auto& observer : taken) {
        if (observer) observer();
    }
}

}  // namespace vx
