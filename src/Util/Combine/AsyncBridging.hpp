#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "Util/Extensions/ErasedError.hpp"
#include "combine/AnyCancellable.hpp"
#include "combine/FlatMap.hpp"
#include "combine/Future.hpp"
#include "combine/LockProtected.hpp"
#include "combine/Publisher.hpp"
#include "combine/Sink.hpp"
#include "tasks/AsyncStream.hpp"
#include "tasks/Task.hpp"

// Publishers and asynchronous functions joined both ways: a future or a flat-map
// step runs an asynchronous function, a publisher is read as an asynchronous stream,
// and a stream's first element is awaited.
namespace vx {

namespace detail {

template <class T>
struct TaskValue {};
template <class T>
struct TaskValue<tasks::Task<T>> {
    using type = T;
};

// The value type of the task `fn(args...)` returns.
template <class Fn, class... Args>
using AsyncValue = typename TaskValue<std::invoke_result_t<Fn&, Args...>>::type;

// Functions whose one call operator returns a task, told apart from flatMap's
// publisher-making functions without knowing the argument type (so a generic lambda
// is not recognised: give its parameter a type).
template <class Fn>
struct ReturnsTask : std::false_type {};
template <class R, class... A>
struct ReturnsTask<R (*)(A...)> : std::bool_constant<requires { typename TaskValue<R>::type; }> {};
template <class C, class R, class... A>
struct ReturnsTask<R (C::*)(A...)> : ReturnsTask<R (*)(A...)> {};
template <class C, class R, class... A>
struct ReturnsTask<R (C::*)(A...) const> : ReturnsTask<R (*)(A...)> {};
template <class Fn>
concept AsyncFunction = ReturnsTask<std::decay_t<Fn>>::value || requires { requires ReturnsTask<decltype(&Fn::operator())>::value; };

// Calls `fn` inside a task whose frame keeps `fn`, and so its captures, until the
// task ends; a coroutine lambda's captures live only as long as the lambda.
template <class Fn>
std::invoke_result_t<Fn&> callKeeping(Fn fn) {
    co_return co_await fn();
}

// A future whose body starts `fn` at once as a detached task. With the failure
// ErasedError a throw becomes the failure; a never-failing future's function must not
// throw (that ends the process, as an exception escaping queued work does).
template <class F, class Fn>
combine::Future<AsyncValue<Fn>, F> futureRunning(Fn fn) {
    using T = AsyncValue<Fn>;
    static_assert(std::is_same_v<F, combine::Never> || std::is_same_v<F, ErasedError>,
                  "an asynchronous function's future never fails or fails with ErasedError");
    return combine::Future<T, F>([&fn](typename combine::Future<T, F>::Promise promise) {
        tasks::spawn(callKeeping(std::move(fn)), [promise](tasks::Outcome<T> outcome) {
            if constexpr (std::is_same_v<F, ErasedError>) {
                if (!outcome.isSuccess()) {
                    promise(combine::Completion<F>::failure(ErasedError::fromException(outcome.error())));
                    return;
                }
            }
            promise(std::move(outcome).value());
        });
    });
}

// A publisher's failure as something a throwing stream can throw: an ErasedError
// throws what it erased.
template <class F>
std::exception_ptr asException(const F& failure) {
    if constexpr (std::is_same_v<F, ErasedError>) return failure.exception();
    else return std::make_exception_ptr(failure);
}

template <bool Throwing, combine::Publisher P>
tasks::BasicAsyncStream<combine::OutputOf<P>, Throwing> streamOf(const P& publisher) {
    using O = combine::OutputOf<P>;
    using F = combine::FailureOf<P>;
    using Stream = tasks::BasicAsyncStream<O, Throwing>;
    return Stream([&publisher](typename Stream::Continuation continuation) {
        // The handler is set before subscribing; it cancels the subscription once its
        // handle is stored. A publisher that completes during the subscription has
        // ended the stream already, and there is nothing left to cancel.
        auto box = combine::lockProtectedBox([] { return std::optional<combine::AnyCancellable>(); });
        continuation.onTermination([box] {
            auto handle = box->read([](const std::optional<combine::AnyCancellable>& h) { return h; });
            if (handle) handle->cancel();
        });
        auto handle = combine::sinkTo(
            publisher,
            [continuation](combine::Completion<F> completion) {
                if constexpr (Throwing && !std::is_same_v<F, combine::Never>) {
                    if (completion.isFailure()) {
                        continuation.finish(asException(completion.error()));
                        return;
                    }
                }
                continuation.finish();
            },
            [continuation](O value) { continuation.yield(std::move(value)); });
        box->replace(std::move(handle));
    });
}

}  // namespace detail

// A future of what `fn()` (a function returning tasks::Task<T>) gives. The task starts
// at once, on the global queue, whether or not anybody subscribes, and is not
// cancelled by a subscriber; the result is kept for every subscriber.
template <class Fn>
    requires detail::AsyncFunction<Fn>
combine::Future<detail::AsyncValue<Fn>, combine::Never> asyncFuture(Fn fn) {
    return detail::futureRunning<combine::Never>(std::move(fn));
}

// As asyncFuture, for a function that may throw: the thrown error, erased, is the failure.
template <class Fn>
    requires detail::AsyncFunction<Fn>
combine::Future<detail::AsyncValue<Fn>, ErasedError> asyncThrowingFuture(Fn fn) {
    return detail::futureRunning<ErasedError>(std::move(fn));
}

// `publisher | flatMap(asyncFn)`: each value starts a task of `asyncFn(value)` at once;
// results come in the order the tasks finish. Over a publisher that never fails the
// function must not throw; over one failing with ErasedError a throw fails the stream.
template <class Fn>
    requires detail::AsyncFunction<Fn>
auto flatMap(Fn transform) {
    return combine::pipe([f = std::move(transform)](auto upstream) {
        using In = combine::OutputOf<decltype(upstream)>;
        using F = combine::FailureOf<decltype(upstream)>;
        return std::move(upstream) | combine::flatMap([f](In value) {
                   return detail::futureRunning<F>([f, value = std::move(value)] { return f(value); });
               });
    });
}

// `publisher | asAsyncStream()`: every value of the publisher, buffered without limit;
// any completion, a failure too, ends the stream. Letting go of the stream cancels the
// subscription.
inline auto asAsyncStream() {
    return combine::pipe([](auto publisher) { return detail::streamOf<false>(publisher); });
}

// `publisher | asAsyncThrowingStream()`: as asAsyncStream, but a failure is thrown to
// the consumer after the values before it.
inline auto asAsyncThrowingStream() {
    return combine::pipe([](auto publisher) { return detail::streamOf<true>(publisher); });
}

// The publisher's values as an asynchronous sequence: `for` over `values(p)` reads every
// value; the sequence ends when the publisher completes, or when the reading task is
// cancelled (which cancels the subscription).
template <combine::Publisher P>
tasks::AsyncStream<combine::OutputOf<P>> values(const P& publisher) {
    return detail::streamOf<false>(publisher);
}

// The stream's first element, or none when it ends without one; the rest stay in it.
template <class T>
tasks::Task<std::optional<T>> firstValue(tasks::AsyncStream<T>& stream) {
    co_return co_await stream.next();
}

}  // namespace vx
