#pragma once

#include <memory>
#include <utility>

#include "combine/Scheduler.hpp"
#include "dispatch/DispatchQueue.hpp"
#include "dispatch/TimerSource.hpp"

namespace vx::combine {

// A dispatch queue as a scheduler: immediate work goes through async, delayed
// work through asyncAfter, repeating work through a timer source on the queue.
// On a global queue actions may overlap and run in any order.
class DispatchQueueScheduler {
public:
    explicit DispatchQueueScheduler(dispatch::DispatchQueue queue) : queue_(std::move(queue)) {}

    const dispatch::DispatchQueue& queue() const { return queue_; }

    SchedulerTime now() const { return SchedulerTime::now(); }
    SchedulerStride minimumTolerance() const { return SchedulerStride::zero(); }
    void schedule(SchedulerAction action) const { queue_.async(std::move(action)); }
    void schedule(SchedulerTime after, SchedulerStride, SchedulerAction action) const {
        queue_.asyncAfter(after.dispatchTime, std::move(action));
    }
    AnyCancellable schedule(SchedulerTime after, SchedulerStride interval, SchedulerStride tolerance,
                            SchedulerAction action) const {
        auto timer = dispatch::TimerSource::make(queue_);
        timer->schedule(after.dispatchTime, interval.timeInterval(),
                        dispatch::DispatchTimeInterval::nanoseconds(tolerance.magnitude() < 0 ? 0 : tolerance.magnitude()));
        timer->setEventHandler(std::move(action));
        timer->resume();
        return AnyCancellable([timer] { timer->cancel(); });
    }

    friend bool operator==(const DispatchQueueScheduler& a, const DispatchQueueScheduler& b) {
        return a.queue_ == b.queue_;
    }

private:
    dispatch::DispatchQueue queue_;
};

} // namespace vx::combine
