#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "combine/Publisher.hpp"
#include "combine/Scheduler.hpp"
#include "combine/detail/SchedulingOperator.hpp"

namespace vx::combine {
namespace Publishers {

// Passes a value on only once `dueTime` has gone by without a newer one, through
// `scheduler`. When upstream finishes, a value still waiting is passed on at
// once, before the completion; a failure drops it. Upstream is asked for
// everything; a value due while downstream has no demand is dropped.
template <class Upstream, Scheduler S>
struct Debounce {
    using Output = OutputOf<Upstream>;
    using Failure = FailureOf<Upstream>;

    Upstream upstream;
    SchedulerStride dueTime;
    S scheduler;

    void subscribe(SubscriberPtr<Output, Failure> subscriber) const {
        upstream.subscribe(std::make_shared<Inner>(std::move(subscriber), dueTime, scheduler));
    }

private:
    class Inner final : public detail::SchedulingOperator<Output, Failure> {
        using Base = detail::SchedulingOperator<Output, Failure>;

    public:
        Inner(SubscriberPtr<Output, Failure> d, SchedulerStride due, S s)
            : Base(std::move(d), false), dueTime_(due), scheduler_(std::move(s)) {}
        using Base::receive;

        Demand receive(Output value) override {
            if (this->isDone()) return Demand::none();
            std::uint64_t generation;
            {
                std::lock_guard lock(mutex_);
                pending_.emplace(std::move(value));
                generation = ++generation_;
            }
            scheduler_.schedule(scheduler_.now().advanced(dueTime_), scheduler_.minimumTolerance(),
                                [self = self(), generation] { self->fire(generation); });
            return Demand::none();
        }

        void receive(Completion<Failure> completion) override {
            if (!this->upstreamFinished()) return;
            bool flushed = false, completed = false;
            {
                // Queued under the lock that fire() queues under, so the completion
                // comes after a value fire() has already taken.
                std::lock_guard lock(mutex_);
                ++generation_;
                if (completion.isFinished() && pending_) flushed = this->enqueue(std::move(*pending_));
                pending_.reset();
                completed = this->enqueue(std::move(completion));
            }
            if (flushed) scheduleRelease();
            if (completed) scheduleRelease();
        }

    private:
        std::shared_ptr<Inner> self() { return std::static_pointer_cast<Inner>(this->shared_from_this()); }
        void scheduleRelease() {
            scheduler_.schedule([self = self()] { self->release(); });
        }
        void fire(std::uint64_t generation) {
            bool queued = false;
            {
                // The value leaves `pending_` and joins the queue in one step: a
                // completion arriving meanwhile is queued behind it.
                std::lock_guard lock(mutex_);
                if (generation != generation_ || !pending_) return;
                queued = this->enqueue(std::move(*pending_));
                pending_.reset();
            }
            if (queued) this->release();
        }

        SchedulerStride dueTime_;
        S scheduler_;
        std::mutex mutex_;
        std::optional<Output> pending_;
        std::uint64_t generation_ = 0;
    };
};

} // namespace Publishers

// `publisher | debounce(dueTime, scheduler)`.
template <Scheduler S>
auto debounce(SchedulerStride dueTime, S scheduler) {
    return pipe([=](auto upstream) {
        return Publishers::Debounce<decltype(upstream), S>{std::move(upstream), dueTime, scheduler};
    });
}

} // namespace vx::combine
