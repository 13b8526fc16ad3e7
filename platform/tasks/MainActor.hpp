#pragma once

#include <coroutine>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>

#include "tasks/Cancellation.hpp"
#include "tasks/Executor.hpp"
#include "tasks/Task.hpp"

namespace vx::tasks {

// `co_await onMainActor()`: the task goes on on the main thread (the main queue).
// Already there, it goes on at once without suspending.
struct MainActorHop {
    bool await_ready() const noexcept { return detail::onMainThread(); }
    void await_suspend(std::coroutine_handle<> task) const { detail::resumeOnMain(task); }
    void await_resume() const noexcept {}
};
inline MainActorHop onMainActor() noexcept { return {}; }

namespace detail {

// Gives the cancellation of the awaiting task (null outside a spawned task) without suspending.
struct CurrentCancellation {
    CancellationState* state = nullptr;
    bool await_ready() const noexcept { return false; }
    template <class P>
    bool await_suspend(std::coroutine_handle<P> task) noexcept {
        state = cancellationOf(task);
        return false;
    }
    CancellationState* await_resume() const noexcept { return state; }
};

}  // namespace detail

// True when the awaiting task has been cancelled.
inline Task<bool> isCancelled() {
    detail::CancellationState* state = co_await detail::CurrentCancellation{};
    co_return state && state->isCancelled();
}

// Runs `operation` with `onCancel` installed for its whole run: cancelling the task
// meanwhile runs `onCancel` synchronously on the cancelling thread, and at once when
// the task is cancelled already on entry. Once `operation` has ended (also by a
// throw) a cancellation runs nothing, and the call returns only after an `onCancel`
// that a cancel on another thread has already begun has finished: it never runs past
// the call, so it may refer to the caller's frame. So `onCancel` must not wait for
// `operation` to end, nor for a lock the task holds across the call. It must not throw.
template <class T, class OnCancel>
    requires std::is_invocable_v<OnCancel&>
Task<T> withTaskCancellationHandler(Task<T> operation, OnCancel onCancel) {
    detail::CancellationState* state = co_await detail::CurrentCancellation{};
    struct Installed {
        detail::CancellationState* state;
        std::uint64_t id;
        ~Installed() {
            if (state && id) state->removeHandler(id);
        }
    } installed{state, state ? state->addHandler(std::function<void()>(std::move(onCancel))) : 0};
    co_return co_await std::move(operation);
}

}  // namespace vx::tasks
