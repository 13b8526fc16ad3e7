#include "tasks/Cancellation.hpp"

namespace vx::tasks::detail {

void CancellationState::cancel() {
    std::vector<std::pair<std::uint64_t, std::function<void()>>> handlers;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_.exchange(true, std::memory_order_acq_rel)) return;
        handlers.swap(handlers_);
    }
    for (auto& [id, handler] : handlers) handler();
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
    std::lock_guard lock(mutex_);
    for (auto it = handlers_.begin(); it != handlers_.end(); ++it) {
        if (it->first == id) {
            removed = std::move(it->second);
            handlers_.erase(it);
            break;
        }
    }
}

}  // namespace vx::tasks::detail
