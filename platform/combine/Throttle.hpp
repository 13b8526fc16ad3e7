#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "combine/Publisher.hpp"
#include "combine/Scheduler.hpp"
#include "combine/detail/SchedulingOperator.hpp"

namespace vx::combine {
namespace Publishers {

// Passes on at most one value per `interval`, through `scheduler`. A value
// arriving when the last one passed at least `interval` ago goes at once.
// Later ones within the interval: with `latest`, the last of them goes when the
// interval is over; without, they are dropped, so only the first of each
// interval passes. When upstream finishes, a value still waiting goes first, at
// its time, then the completion; a failure goes at once and drops it. Upstream
// is asked for everything; a value due while downstream has no demand is dropped.
template <class Upstream, Scheduler S>
struct Throttle {
    using Output = OutputOf<Upstream>;
    using Failure = FailureOf<Upstream>;

    Upstream upstream;
    SchedulerStride interval;
    S scheduler;
    bool latest;

    void subscribe(SubscriberPtr<Output, Failure> subscriber) const {
        upstream.subscribe(std::make_shared<Inner>(std::move(subscriber), interval, scheduler, latest));
    }

private:
    class Inner final : public detail::SchedulingOperator<Output, Failure> {
        using Base = detail::SchedulingOperator<Output, Failure>;

    public:
        Inner(SubscriberPtr<Output, Failure> d, SchedulerStride i, S s, bool latest)
            : Base(std::move(d), false), interval_(i), scheduler_(std::move(s)), latest_(latest) {}
        using Base::receive;

        Demand receive(Output value) override {
            if (this->isDone()) return Demand::none();
            const SchedulerTime now = scheduler_.now();
            std::optional<SchedulerTime> at; // none: at once
            {
                std::lock_guard lock(mutex_);
                const bool withinInterval = lastEmission_ && lastEmission_->distance(now) < interval_;
                if (!latest_ && (scheduled_ || withinInterval)) return Demand::none();
                pending_.emplace(std::move(value));
                if (scheduled_) return Demand::none();
                scheduled_ = true;
                if (withinInterval) at = lastEmission_->advanced(interval_);
            }
            auto action = [self = self()] { self->fire(); };
            if (at) scheduler_.schedule(*at, scheduler_.minimumTolerance(), std::move(action));
            else scheduler_.schedule(std::move(action));
            return Demand::none();
        }

        void receive(Completion<Failure> completion) override {
            if (!this->upstreamFinished()) return;
            bool queued = false;
            {
                std::lock_guard lock(mutex_);
                if (completion.isFailure()) pending_.reset();
                if (scheduled_ && pending_) {
                    completion_.emplace(std::move(completion)); // after the waiting value
                    return;
                }
                // Under the lock fire() queues under: behind a value it has taken.
                queued = this->enqueue(std::move(completion));
            }
            if (queued) scheduler_.schedule([self = self()] { self->release(); });
        }

    private:
        std::shared_ptr<Inner> self() { return std::static_pointer_cast<Inner>(this->shared_from_this()); }
        void fire() {
            const SchedulerTime now = scheduler_.now();
            bool valueQueued = false, completionQueued = false;
            {
                // Taken and queued in one step, so a completion arriving meanwhile
                // finds nothing waiting and is queued behind the value.
                std::lock_guard lock(mutex_);
                scheduled_ = false;
                if (pending_) valueQueued = this->enqueue(std::move(*pending_));
                pending_.reset();
                if (completion_) completionQueued = this->enqueue(std::move(*completion_));
                completion_.reset();
                lastEmission_ = now;
            }
            if (valueQueued) this->release();
            if (completionQueued) this->release();
        }

        SchedulerStride interval_;
        S scheduler_;
        const bool latest_;
        std::mutex mutex_;
        std::optional<Output> pending_;
        std::optional<Completion<Failure>> completion_;
        std::optional<SchedulerTime> lastEmission_;
        bool scheduled_ = false;
    };
};

} // namespace Publishers

// `publisher | throttle(interval, scheduler, latest)`.
template <Scheduler S>
auto throttle(SchedulerStride interval, S scheduler, bool latest) {
    return pipe([=](auto upstream) {
        return Publishers::Throttle<decltype(upstream), S>{std::move(upstream), interval, scheduler, latest};
    });
}

} // namespace vx::combine
