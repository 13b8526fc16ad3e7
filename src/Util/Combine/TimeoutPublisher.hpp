#pragma once

#include <type_traits>
#include <utility>

#include "Util/Combine/Ext+Publisher.hpp"
#include "Util/Combine/SingleMarkers.hpp"
#include "combine/AnyPublisher.hpp"
#include "combine/Deferred.hpp"
#include "combine/Merge.hpp"
#include "combine/Prefix.hpp"
#include "combine/Scheduler.hpp"
#include "combine/SetFailureType.hpp"
#include "combine/TimerPublisher.hpp"

namespace vx {

// The first value of a stream, or `fallback` once `interval` has passed
// without one; then the end. A failure before either passes on. Every
// subscription runs its own timer from its own start, so overlapping
// subscriptions neither share nor end each other's fallback.
template <combine::Publisher P>
class TimeoutPublisher {
public:
    using Output = combine::OutputOf<P>;
    using Failure = combine::FailureOf<P>;

    template <combine::Scheduler S>
    TimeoutPublisher(P publisher, Output fallback, S scheduler, combine::SchedulerStride interval)
        : upstream(combine::Deferred{[publisher = std::move(publisher), fallback = std::move(fallback),
                                      scheduler = std::move(scheduler), interval] {
              auto timer = combine::timerPublisher(interval, scheduler);
              auto fallbackBranch = timer | mapTo(fallback) | combine::setFailureType<Failure>() | combine::prefix(1);
              return publisher | combine::merge(std::move(fallbackBranch)) | connectWhileSubscribed(timer) |
                     combine::prefix(1);
          }}) {}

    void subscribe(combine::SubscriberPtr<Output, Failure> subscriber) const { upstream.subscribe(std::move(subscriber)); }

    combine::AnyPublisher<Output, Failure> upstream;
};

template <class P, class O, class S>
TimeoutPublisher(P, O, S, combine::SchedulerStride) -> TimeoutPublisher<P>;

template <class P>
struct SinglePublisherMarker<TimeoutPublisher<P>> : std::true_type {};

// `publisher | withFallback(value, after, scheduler)`.
template <class O, combine::Scheduler S>
auto withFallback(O fallback, combine::SchedulerStride after, S scheduler) {
    return combine::pipe([=]<combine::Publisher P>(P publisher) {
        return TimeoutPublisher<P>(std::move(publisher), combine::OutputOf<P>(fallback), scheduler, after);
    });
}

} // namespace vx
