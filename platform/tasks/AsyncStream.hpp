#pragma once

#include <concepts>
#include <cstddef>
#include <coroutine>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

#include "tasks/Cancellation.hpp"
#include "tasks/Executor.hpp"

namespace vx::tasks {

// How many elements a stream keeps while its consumer is not waiting: all of them, or
// the newest `limit` (0 keeps none: an element reaches only a consumer that waits).
struct BufferingPolicy {
    static constexpr std::size_t kUnbounded = static_cast<std::size_t>(-1);
    std::size_t limit = kUnbounded;

    static BufferingPolicy unbounded() { return {}; }
    static BufferingPolicy bufferingNewest(std::size_t limit) { return {limit}; }
};

namespace detail {

// What a stream's consumer and its continuations share: the buffer, the element handed
// to a woken consumer, the end (with the error of a throwing stream), the one waiting
// consumer and the termination handler.
template <class T>
class StreamState {
public:
    explicit StreamState(BufferingPolicy policy) : policy_(policy) {}

    void yield(T value) {
        std::coroutine_handle<> waiter;
        {
            std::lock_guard lock(mutex_);
            if (ended_) return;
            if (waiter_) {
                handed_.emplace(std::move(value));
                waiter = std::exchange(waiter_, nullptr);
            } else if (buffer_.size() < policy_.limit) {
                buffer_.push_back(std::move(value));
            } else if (policy_.limit > 0) {
                buffer_.pop_front();
                buffer_.push_back(std::move(value));
            } else {
                return;  // nobody waits and nothing is kept: dropped (released outside the lock)
            }
        }
        if (waiter) resumeOnGlobal(waiter);
    }

    // The producer's end: the buffered elements stay for the consumer.
    void finish(std::exception_ptr error) {
        std::function<void()> handler;
        std::coroutine_handle<> waiter;
        {
            std::lock_guard lock(mutex_);
            if (ended_) return;
            ended_ = true;
            error_ = std::move(error);
            handler = std::move(onTermination_);
            onTermination_ = nullptr;
            waiter = std::exchange(waiter_, nullptr);
        }
        if (handler) handler();
        if (waiter) resumeOnGlobal(waiter);
    }

    // The consumer's end: it let go of the stream, or its task was cancelled; nothing
    // more is kept, and a consumer still waiting goes on with none.
    void abandon() {
        std::function<void()> handler;
        std::coroutine_handle<> waiter;
        std::deque<T> dropped;
        std::optional<T> droppedHanded;
        {
            std::lock_guard lock(mutex_);
            dropped.swap(buffer_);
            droppedHanded.swap(handed_);
            error_ = nullptr;
            waiter = std::exchange(waiter_, nullptr);
            if (!ended_) {
                ended_ = true;
                handler = std::move(onTermination_);
                onTermination_ = nullptr;
            }
        }
        if (handler) handler();
        if (waiter) resumeOnGlobal(waiter);
    }

    // Runs `handler` once at the end; at once when the stream has ended already.
    void setOnTermination(std::function<void()> handler) {
        {
            std::lock_guard lock(mutex_);
            if (!ended_) {
                onTermination_ = std::move(handler);
                return;
            }
        }
        if (handler) handler();
    }

    // The consumer's side of next(): an element or the end when one is there
    // (true), otherwise records `waiter` to be resumed by the next yield or end.
    bool takeOrWait(std::optional<T>& element, std::exception_ptr& error, std::coroutine_handle<> waiter) {
        std::lock_guard lock(mutex_);
        if (handed_) {
            element = std::move(handed_);
            handed_.reset();
            return true;
        }
        if (!buffer_.empty()) {
            element.emplace(std::move(buffer_.front()));
            buffer_.pop_front();
            return true;
        }
        if (ended_) {
            error = std::exchange(error_, nullptr);  // thrown once; later calls see the plain end
            return true;
        }
        if (waiter) {
            if (waiter_) throw std::logic_error("an asynchronous stream has one consumer");
            waiter_ = waiter;
        }
        return false;
    }

private:
    const BufferingPolicy policy_;
    std::mutex mutex_;
    std::deque<T> buffer_;
    std::optional<T> handed_;
    bool ended_ = false;
    std::exception_ptr error_;
    std::coroutine_handle<> waiter_;
    std::function<void()> onTermination_;
};

}  // namespace detail

// An asynchronous sequence with one consumer, fed through its continuation; it buffers
// by its policy (all elements unless told otherwise). `co_await stream.next()` gives
// the next element, or none at the end; a throwing stream throws its failure after the
// buffered elements. A consumer that has to wait goes on on the global queue, never on
// the producer's thread. The termination handler runs once: when the producer
// finishes, or when the consumer lets go of the stream (destroys it) or its task is
// cancelled before that.
template <class T, bool Throwing>
class BasicAsyncStream {
public:
    using Element = T;

    // The producer's handle; copies feed the same stream, from any thread.
    class Continuation {
    public:
        // Buffers `value` for the consumer; dropped once the stream has ended.
        void yield(T value) const { state_->yield(std::move(value)); }
        void finish() const { state_->finish(nullptr); }
        // Ends a throwing stream with `error`, thrown after the buffered elements.
        void finish(std::exception_ptr error) const
            requires Throwing
        {
            state_->finish(std::move(error));
        }
        void onTermination(std::function<void()> handler) const { state_->setOnTermination(std::move(handler)); }

    private:
        friend class BasicAsyncStream;
        explicit Continuation(std::shared_ptr<detail::StreamState<T>> state) : state_(std::move(state)) {}
        std::shared_ptr<detail::StreamState<T>> state_;
    };

    // Calls `build` with the continuation, at once; it may keep copies of it.
    template <class Build>
        requires std::invocable<Build&, Continuation>
    explicit BasicAsyncStream(Build&& build, BufferingPolicy policy = BufferingPolicy::unbounded())
        : state_(std::make_shared<detail::StreamState<T>>(policy)) {
        build(Continuation(state_));
    }

    BasicAsyncStream(BasicAsyncStream&& other) noexcept = default;
    BasicAsyncStream& operator=(BasicAsyncStream&& other) noexcept {
        if (this != &other) {
            release();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~BasicAsyncStream() { release(); }

    // Inside a spawned task that is cancelled, at the call or while waiting, the stream
    // ends (as if the consumer let go of it) and the wait gives none.
    class NextAwaiter {
    public:
        bool await_ready() const noexcept { return false; }
        template <class P>
        bool await_suspend(std::coroutine_handle<P> consumer) {
            detail::CancellationState* cancellation = detail::cancellationOf(consumer);
            if (cancellation && cancellation->isCancelled()) {
                state_->abandon();
                return false;
            }
            if (state_->takeOrWait(element_, error_, nullptr)) return false;
            if (cancellation) {
                // Before waiting, so that whoever resumes us finds the handler in place.
                cancellation_ = cancellation;
                handler_ = cancellation->addHandler([state = state_] { state->abandon(); });
            }
            return !state_->takeOrWait(element_, error_, consumer);
        }
        std::optional<T> await_resume() {
            if (handler_) cancellation_->removeHandler(handler_);
            // Woken by a yield or the end: what woke us is there now.
            if (!element_ && !error_) state_->takeOrWait(element_, error_, nullptr);
            if constexpr (Throwing) {
                if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
            }
            return std::move(element_);
        }

    private:
        friend class BasicAsyncStream;
        explicit NextAwaiter(const std::shared_ptr<detail::StreamState<T>>& state) : state_(state) {}
        const std::shared_ptr<detail::StreamState<T>>& state_;  // the stream's, alive while it is awaited
        std::optional<T> element_;
        std::exception_ptr error_;
        detail::CancellationState* cancellation_ = nullptr;
        std::uint64_t handler_ = 0;
    };

    // Awaits the next element; none once the stream has ended.
    NextAwaiter next() {
        if (!state_) throw std::logic_error("next() on a moved-from stream");
        return NextAwaiter(state_);
    }

private:
    void release() {
        if (auto state = std::move(state_)) state->abandon();
    }
    std::shared_ptr<detail::StreamState<T>> state_;
};

template <class T>
using AsyncStream = BasicAsyncStream<T, false>;
template <class T>
using AsyncThrowingStream = BasicAsyncStream<T, true>;

}  // namespace vx::tasks
