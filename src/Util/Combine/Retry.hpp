#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "Util/Combine/SingleMarkers.hpp"
#include "Util/Combine/Void.hpp"
#include "Util/Extensions/Closures.hpp"
#include "Util/Extensions/UnfairLock.hpp"
#include "combine/AnyPublisher.hpp"
#include "combine/Catch.hpp"
#include "combine/CompactMap.hpp"
#include "combine/CurrentValueSubject.hpp"
#include "combine/Deferred.hpp"
#include "combine/Delay.hpp"
#include "combine/Empty.hpp"
#include "combine/Fail.hpp"
#include "combine/FlatMap.hpp"
#include "combine/HandleEvents.hpp"
#include "combine/Just.hpp"
#include "combine/Map.hpp"
#include "combine/Prepend.hpp"
#include "combine/Scheduler.hpp"
#include "combine/SetFailureType.hpp"

namespace vx {

// The default wait before retry n: 2^n seconds. Beyond what a stride can hold
// it stays at the largest stride, so a long-running retry never throws.
inline combine::SchedulerStride defaultRetryDelay(std::int64_t n) {
    constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max();
    const double nanoseconds = std::exp2(static_cast<double>(n)) * 1e9;
    if (!(nanoseconds < 9223372036854775808.0)) return combine::SchedulerStride::nanoseconds(kLargest);
    return combine::SchedulerStride::seconds(std::exp2(static_cast<double>(n)));
}

// Re-makes and re-subscribes a failing stream whenever the trigger made from
// the stream of its errors sends a value (attempts may then overlap). The
// trigger's failure ends the subscription with it; an attempt that finishes
// normally ends everything. The factory runs once per attempt.
template <combine::Publisher Upstream, combine::Publisher R>
class Retry {
public:
    using Output = combine::OutputOf<Upstream>;
    using Failure = combine::FailureOf<Upstream>;
    using Factory = std::function<Upstream()>;
    using Errors = combine::AnyPublisher<Failure, combine::Never>;
    using Handler = std::function<R(Errors)>;
    static_assert(std::is_same_v<combine::FailureOf<R>, Failure>, "the trigger must fail like the upstream");

    combine::Deferred<Factory> upstream;
    Handler handler;

    Retry(Factory factory, Handler handler_) : upstream{std::move(factory)}, handler(std::move(handler_)) {}

    // At most `maxAttempts` retries over every subscription of this value (and
    // its copies) together, each after `delay(n)` on `scheduler`, for the
    // errors `shouldRetry` accepts.
    template <combine::Scheduler S>
        requires std::is_same_v<R, combine::AnyPublisher<Void, Failure>>
    Retry(std::int64_t maxAttempts, std::function<combine::SchedulerStride(std::int64_t)> delay, S scheduler,
          std::function<bool(const Failure&)> shouldRetry, Factory factory)
        : upstream{std::move(factory)},
          handler(countedTrigger(maxAttempts, std::move(delay), std::move(scheduler), std::move(shouldRetry))) {}

    // The same with waits of 1 s, 2 s, 4 s, ...
    template <combine::Scheduler S>
        requires std::is_same_v<R, combine::AnyPublisher<Void, Failure>>
    Retry(std::int64_t maxAttempts, S scheduler, std::function<bool(const Failure&)> shouldRetry, Factory factory)
        : Retry(maxAttempts, defaultRetryDelay, std::move(scheduler), std::move(shouldRetry), std::move(factory)) {}

    void subscribe(combine::SubscriberPtr<Output, Failure> subscriber) const {
        // Holds the latest error, so an attempt that fails while being
        // subscribed, before the trigger listens, is still seen.
        combine::CurrentValueSubject<std::optional<Failure>, combine::Never> errorSubject(std::nullopt);
        Errors errors = combine::eraseToAnyPublisher(
            errorSubject | combine::compactMap([](std::optional<Failure> e) { return e; }));
        auto ticks = handler(std::move(errors)) |
                     combine::map([](combine::OutputOf<R> v) { return std::optional<combine::OutputOf<R>>(std::move(v)); }) |
                     combine::prepend(std::optional<combine::OutputOf<R>>());
        auto attempt = [upstream = upstream, errorSubject](const auto&) {
            combine::EventHooks<Output, Failure> hooks;
            hooks.receiveCompletion = [errorSubject](const combine::Completion<Failure>& c) {
                if (c.isFinished()) errorSubject.sendFinished();
            };
            return combine::Publishers::HandleEvents<combine::Deferred<Factory>>{upstream, std::move(hooks)} |
                   combine::catchError([errorSubject](const Failure& e) {
                       errorSubject.send(std::optional<Failure>(e));
                       return combine::Empty<Output, Failure>{};
                   });
        };
        (std::move(ticks) | combine::flatMap(std::move(attempt))).subscribe(std::move(subscriber));
    }

private:
    template <combine::Scheduler S>
    static Handler countedTrigger(std::int64_t maxAttempts, std::function<combine::SchedulerStride(std::int64_t)> delay,
                                  S scheduler, std::function<bool(const Failure&)> shouldRetry) {
        // One count for the value: every subscription and copy shares it, and nothing resets it.
        struct Count {
            UnfairLock lock;
            std::int64_t attempts = 0;
        };
        auto count = std::make_shared<Count>();
        return [=](Errors errors) -> R {
            auto next = [=](Failure e) -> R {
                std::optional<combine::SchedulerStride> wait = count->lock.withLock([&]() -> std::optional<combine::SchedulerStride> {
                    if (count->attempts >= maxAttempts) return std::nullopt;
                    auto d = delay(count->attempts);
                    ++count->attempts;
                    return d;
                });
                if (!wait || !shouldRetry(e)) return combine::Fail<Void, Failure>{std::move(e)};
                return combine::Just<Void>{Void{}} | combine::setFailureType<Failure>() | combine::delay(*wait, scheduler);
            };
            return std::move(errors) | combine::setFailureType<Failure>() | combine::flatMap(std::move(next)) |
                   combine::eraseToAnyPublisher();
        };
    }
};

template <class F, class H>
Retry(F, H) -> Retry<std::invoke_result_t<F&>,
                     std::invoke_result_t<H&, combine::AnyPublisher<combine::FailureOf<std::invoke_result_t<F&>>, combine::Never>>>;
template <class D, class S, class T, class F>
Retry(std::int64_t, D, S, T, F)
    -> Retry<std::invoke_result_t<F&>, combine::AnyPublisher<Void, combine::FailureOf<std::invoke_result_t<F&>>>>;
template <class S, class T, class F>
Retry(std::int64_t, S, T, F)
    -> Retry<std::invoke_result_t<F&>, combine::AnyPublisher<Void, combine::FailureOf<std::invoke_result_t<F&>>>>;

template <class U, class R>
struct SinglePublisherMarker<Retry<U, R>> : SinglePublisherMarker<U> {};

namespace retry {

// Retries every error, for ever, with the default waits; never fails.
template <combine::Scheduler S, class Factory>
auto always(S scheduler, Factory factory) {
    using Up = std::invoke_result_t<Factory&>;
    using O = combine::OutputOf<Up>;
    Retry retrying(std::numeric_limits<std::int64_t>::max(), std::move(scheduler),
                   std::function<bool(const combine::FailureOf<Up>&)>(constant(true)),
                   std::function<Up()>(std::move(factory)));
    return combine::eraseToAnyPublisher(
        std::move(retrying) | combine::catchError([](const auto&) { return combine::Empty<O, combine::Never>{}; }));
}

} // namespace retry

} // namespace vx
