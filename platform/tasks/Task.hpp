#pragma once

#include <atomic>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "tasks/Cancellation.hpp"
#include "tasks/Executor.hpp"
#include "tasks/Outcome.hpp"

namespace vx::tasks {

template <class T = void>
class Task;

namespace detail {

// The state a task shares with whoever awaits it. `arrived` settles the race between
// the task finishing and its awaiter suspending: the second of the two to get there
// resumes the awaiter (or lets it go on without suspending).
template <class T>
class PromiseBase {
public:
    std::suspend_always initial_suspend() noexcept { return {}; }

    struct FinalAwaiter {
        bool await_ready() const noexcept { return false; }
        template <class P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> self) noexcept {
            auto& promise = self.promise();
            if (promise.arrived_.exchange(true, std::memory_order_acq_rel)) return promise.continuation_;
            return std::noop_coroutine();
        }
        void await_resume() const noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }

    void unhandled_exception() noexcept { outcome_.emplace(Outcome<T>::failure(std::current_exception())); }

    std::optional<Outcome<T>> outcome_;
    std::coroutine_handle<> continuation_;
    // The spawned task's, handed down from the awaiter (null outside a spawned task).
    CancellationState* cancellation_ = nullptr;
    std::atomic<bool> arrived_{false};
};

template <class T>
class Promise final : public PromiseBase<T> {
public:
    Task<T> get_return_object() noexcept;
    template <class U>
        requires std::is_convertible_v<U&&, T>
    void return_value(U&& value) {
        this->outcome_.emplace(Outcome<T>::success(T(std::forward<U>(value))));
    }
};

template <>
class Promise<void> final : public PromiseBase<void> {
public:
    Task<void> get_return_object() noexcept;
    void return_void() noexcept { outcome_.emplace(Outcome<void>::success()); }
};

// Awaits a task: starts it on the awaiting thread and, when it finished without
// suspending, goes on without suspending either. Long loops of tasks that finish at
// once therefore run in one flat stack frame. (Returning the task's handle from
// await_suspend would do the same only where the compiler turns the resume into a
// tail call, which GCC does only when optimising.)
template <class T, bool AsOutcome>
class TaskAwaiter {
public:
    explicit TaskAwaiter(std::coroutine_handle<Promise<T>> task) noexcept : task_(task) {}
    TaskAwaiter(const TaskAwaiter&) = delete;
    TaskAwaiter& operator=(const TaskAwaiter&) = delete;
    ~TaskAwaiter() {
        if (task_) task_.destroy();
    }

    bool await_ready() const {
        if (!task_) throw std::logic_error("a task is awaited once");
        return false;
    }
    template <class P>
    bool await_suspend(std::coroutine_handle<P> awaiting) noexcept {
        auto& promise = task_.promise();
        promise.continuation_ = awaiting;
        promise.cancellation_ = cancellationOf(awaiting);
        task_.resume();
        // From here on the awaiting coroutine may already run on another thread.
        return !promise.arrived_.exchange(true, std::memory_order_acq_rel);
    }
    decltype(auto) await_resume() {
        if constexpr (AsOutcome) return Outcome<T>(std::move(*task_.promise().outcome_));
        else return std::move(*task_.promise().outcome_).value();
    }

private:
    std::coroutine_handle<Promise<T>> task_;
};

template <class T>
TaskAwaiter<T, true> outcomeOf(Task<T>&& task) noexcept;

}  // namespace detail

// An asynchronous function: a coroutine that returns T (or throws). It is lazy: it
// starts when awaited (co_await std::move(task), once) or handed to spawn(). Its
// exception reaches the awaiter. Destroying a task that never started frees it.
template <class T>
class [[nodiscard]] Task {
public:
    using promise_type = detail::Promise<T>;

    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            if (handle_) handle_.destroy();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    ~Task() {
        if (handle_) handle_.destroy();
    }

    detail::TaskAwaiter<T, false> operator co_await() && noexcept {
        return detail::TaskAwaiter<T, false>(std::exchange(handle_, nullptr));
    }

    // A task that gives `value` as soon as it is awaited (a placeholder where an
    // asynchronous function is wanted).
    template <class U = T>
        requires(!std::is_void_v<U>)
    static Task ready(U value) {
        co_return std::move(value);
    }

private:
    friend promise_type;
    friend detail::TaskAwaiter<T, true> detail::outcomeOf<T>(Task&&) noexcept;
    explicit Task(std::coroutine_handle<promise_type> handle) noexcept : handle_(handle) {}
    std::coroutine_handle<promise_type> handle_;
};

namespace detail {

template <class T>
Task<T> Promise<T>::get_return_object() noexcept {
    return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}
inline Task<void> Promise<void>::get_return_object() noexcept {
    return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}

// co_await outcomeOf(std::move(task)) gives the task's Outcome instead of throwing.
template <class T>
TaskAwaiter<T, true> outcomeOf(Task<T>&& task) noexcept {
    return TaskAwaiter<T, true>(std::exchange(task.handle_, nullptr));
}

// A coroutine that owns itself: it frees its frame when it ends.
struct Detached {
    struct promise_type {
        CancellationState* cancellation_ = nullptr;
        Detached get_return_object() noexcept { return {std::coroutine_handle<promise_type>::from_promise(*this)}; }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { std::terminate(); }
    };
    std::coroutine_handle<promise_type> handle;
};

// The task's frame, and so its locals, are gone by the time `onDone` runs. The frame
// keeps the cancellation that the task and everything it awaits point to.
template <class T, class Done>
Detached runDetached(Task<T> task, Done onDone, std::shared_ptr<CancellationState> cancellation) {
    Outcome<T> outcome = co_await outcomeOf(std::move(task));
    onDone(std::move(outcome));
}

}  // namespace detail

namespace detail {

// Starts `task` detached by handing its first step to `start` (which resumes the handle
// somewhere); see spawn().
template <class T, class Done, class Start>
TaskHandle startDetached(Task<T> task, Done onDone, Start start) {
    auto cancellation = std::make_shared<CancellationState>();
    auto* state = cancellation.get();
    auto handle = runDetached(std::move(task), std::move(onDone), cancellation).handle;
    handle.promise().cancellation_ = state;
    start(std::coroutine_handle<>(handle));
    return TaskHandle(std::move(cancellation));
}

}  // namespace detail

// Starts `task` at once on the user-initiated global queue and lets it run on its
// own; `onDone` receives its Outcome on the thread where it finished. Nothing
// outside the task keeps it: it ends when its work ends. The handle cancels it.
template <class T, class Done>
    requires std::is_invocable_v<Done&, Outcome<T>>
TaskHandle spawn(Task<T> task, Done onDone) {
    return detail::startDetached(std::move(task), std::move(onDone), detail::resumeOnGlobal);
}

}  // namespace vx::tasks
