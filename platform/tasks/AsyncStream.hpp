#pragma once

#include <concepts>
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

#include "tasks/Executor.hpp"

namespace vx::tasks {

namespace detail {

// What a stream's consumer and its continuations share: the unbounded buffer, the end
// (with the error of a throwing stream), the one waiting consumer and the termination
// handler.
template <class T>
class StreamState {
public:
    void yield(T value) {
        std::coroutine_handle<> waiter;
        {
            std::lock_guard lock(mutex_);
            if (ended_) return;
            buffer_.push_back(std::move(value));
            waiter = std::exchange(waiter_, nullptr);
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

    // The consumer's end: it let go of the stream, so nothing more is kept.
    void abandon() {
        std::function<void()> handler;
        std::deque<T> dropped;
        {
            std::lock_guard lock(mutex_);
            dropped.swap(buffer_);
            error_ = nullptr;
            waiter_ = nullptr;
            if (ended_) return;
            ended_ = true;
            handler = std::move(onTermination_);
            onTermination_ = nullptr;
        }
        if (handler) handler();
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
    // (true), otherwise records `waiter` to be resumed by the next yield or finish.
    bool takeOrWait(std::optional<T>& element, std::exception_ptr& error, std::coroutine_handle<> waiter) {
        std::lock_guard lock(mutex_);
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
    std::mutex mutex_;
    std::deque<T> buffer_;
    bool ended_ = false;
    std::exception_ptr error_;
    std::coroutine_handle<> waiter_;
    std::function<void()> onTermination_;
};

}  // namespace detail

// An asynchronous sequence with one consumer and an unbounded buffer, fed through its
// continuation. `co_await stream.next()` gives the next element, or none at the end;
// a throwing stream throws its failure after the buffered elements. A consumer that
// has to wait goes on on the global queue, never on the producer's thread. The
// termination handler runs once: when the producer finishes, or when the consumer
// lets go of the stream (destroys it) before that.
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
    explicit BasicAsyncStream(Build&& build) : state_(std::make_shared<detail::StreamState<T>>()) {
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

    class NextAwaiter {
    public:
        bool await_ready() { return state_.takeOrWait(element_, error_, nullptr); }
        bool await_suspend(std::coroutine_handle<> consumer) { return !state_.takeOrWait(element_, error_, consumer); }
        std::optional<T> await_resume() {
            // Woken by a yield or the end: what woke us is there now.
            if (!element_ && !error_) state_.takeOrWait(element_, error_, nullptr);
            if constexpr (Throwing) {
                if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
            }
            return std::move(element_);
        }

    private:
        friend class BasicAsyncStream;
        explicit NextAwaiter(detail::StreamState<T>& state) : state_(state) {}
        detail::StreamState<T>& state_;
        std::optional<T> element_;
        std::exception_ptr error_;
    };

    // Awaits the next element; none once the stream has ended.
    NextAwaiter next() {
        if (!state_) throw std::logic_error("next() on a moved-from stream");
        return NextAwaiter(*state_);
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
