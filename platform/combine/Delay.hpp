/*
 * Delays each upstream value, and the completion, by a fixed interval on a scheduler.
 * `ReleasingOperator` holds the events in arrival order. `Inner` only supplies the timing: every
 * time the base asks for a release, one timed release action is scheduled.
 */
#pragma once

#include <memory>
#include <utility>

#include "combine/Publisher.hpp"
#include "combine/Scheduler.hpp"
#include "combine/detail/ReleasingOperator.hpp"

namespace vx::combine {
namespace Publishers {

// Delivers each value, and the completion, `interval` after it arrived,
// through `scheduler`, in the order they arrived.
template <class Upstream, Scheduler S>
struct Delay {
    using Output = OutputOf<Upstream>;
    using Failure = FailureOf<Upstream>;

    Upstream upstream;
    SchedulerStride interval;
    // How much late the scheduler may run the release; `delay()` defaults it to zero.
    SchedulerStride tolerance;
    S scheduler;

    void subscribe(SubscriberPtr<Output, Failure> subscriber) const {
        upstream.subscribe(std::make_shared<Inner>(std::move(subscriber), interval, tolerance, scheduler));
    }

private:
    class Inner final : public detail::ReleasingOperator<Output, Failure> {
        using Base = detail::ReleasingOperator<Output, Failure>;

    public:
        Inner(SubscriberPtr<Output, Failure> d, SchedulerStride i, SchedulerStride t, S s)
            : Base(std::move(d)), interval_(i), tolerance_(t), scheduler_(std::move(s)) {}

    private:
        void scheduleRelease() override {
            // The deadline is taken from `now()` when the release is scheduled, so each event
            // waits `interval` from its own arrival, not from the previous one.
            scheduler_.schedule(scheduler_.now().advanced(interval_), tolerance_, this->releaseAction());
        }
        SchedulerStride interval_;
        SchedulerStride tolerance_;
        S scheduler_;
    };
};

} // namespace Publishers

// `publisher | delay(interval, scheduler)`.
template <Scheduler S>
auto delay(SchedulerStride interval, S scheduler, SchedulerStride tolerance = SchedulerStride::zero()) {
    return pipe([=](auto upstream) {
        return Publishers::Delay<decltype(upstream), S>{std::move(upstream), interval, tolerance, scheduler};
    });
}

} // namespace vx::combine
