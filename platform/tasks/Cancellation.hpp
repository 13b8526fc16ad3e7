#pragma once

#include <atomic>
#include <condition_variable>
#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace vx::tasks {

namespace detail {

// A started task's cancellation, shared by every task it awaits: a flag, and the
// handlers of the waits in progress, run once when the flag is set.
class CancellationState {
public:
    bool isCancelled() const noexcept { return cancelled_.load(std::memory_order_acquire); }

    // Sets the flag and runs the handlers on the calling thread, one after the other in
    // the order they were added, never holding the lock while one runs: a handler may
    // take locks and may call into this state again.
    void cancel();

    // Keeps `handler` until cancel() runs it or removeHandler() drops it; when cancelled
    // already, runs it at once and gives 0.
    std::uint64_t addHandler(std::function<void()> handler);
    // Drops the handler so that it never runs. If a cancel on another thread is running it
    // right now, waits until it has finished (and its captures are gone), so a handler never
    // runs past this call; a handler must therefore not wait for its own wait to end.
    // Called from inside that handler, on the cancelling thread, it returns at once.
    void removeHandler(std::uint64_t id);

private:
    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    std::condition_variable finished_;
    std::uint64_t nextId_ = 1;
    std::vector<std::pair<std::uint64_t, std::function<void()>>> handlers_;
    std::uint64_t running_ = 0;  // the handler cancel() runs now, 0 for none
    std::thread::id cancellingThread_;
};

// The cancellation of the task whose coroutine `handle` is, or null for a coroutine
// that no spawned task runs.
template <class P>
CancellationState* cancellationOf(std::coroutine_handle<P> handle) noexcept {
    if constexpr (requires { handle.promise().cancellation_; }) return handle.promise().cancellation_;
    else return nullptr;
}

}  // namespace detail

// The handle of a spawned task. Cancelling asks the task to stop: a wait for the next
// element of an asynchronous stream ends with none. Dropping the handle does not cancel.
class TaskHandle {
public:
    explicit TaskHandle(std::shared_ptr<detail::CancellationState> state) : state_(std::move(state)) {}

    void cancel() const { state_->cancel(); }
    bool isCancelled() const noexcept { return state_->isCancelled(); }

private:
    std::shared_ptr<detail::CancellationState> state_;
};

}  // namespace vx::tasks
