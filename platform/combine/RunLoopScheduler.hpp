#pragma once

#include <chrono>
#include <memory>
#include <utility>

#include "combine/Scheduler.hpp"
#include "dispatch/RunLoop.hpp"

namespace vx::combine {

// A thread's run loop as a scheduler: every action runs on the loop's thread
// while the loop runs. Immediate actions run in the order they were scheduled.
// It holds the loop weakly: once the loop is gone nothing more runs.
class RunLoopScheduler {
public:
    explicit RunLoopScheduler(const std::shared_ptr<dispatch::RunLoop>& loop) : loop_(loop) {}
    // The calling thread's loop.
    static RunLoopScheduler current() { return RunLoopScheduler(dispatch::RunLoop::current()); }
    static RunLoopScheduler main() { return RunLoopScheduler(dispatch::RunLoop::main()); }

    SchedulerTime now() const { return SchedulerTime::now(); }
    SchedulerStride minimumTolerance() const { return SchedulerStride::zero(); }
    void schedule(SchedulerAction action) const {
        // One fixed past deadline: due at once, and ordered by arrival.
        if (auto loop = loop_.lock()) loop->addTimer(dispatch::DispatchTime(1), std::nullopt, std::move(action));
    }
    void schedule(SchedulerTime after, SchedulerStride, SchedulerAction action) const {
        if (auto loop = loop_.lock()) loop->addTimer(after.dispatchTime, std::nullopt, std::move(action));
    }
    AnyCancellable schedule(SchedulerTime after, SchedulerStride interval, SchedulerStride,
                            SchedulerAction action) const {
        auto loop = loop_.lock();
        if (!loop) return AnyCancellable([] {});
        // A zero interval would spin the loop; the smallest step is one nanosecond.
        auto every = std::chrono::nanoseconds(interval.magnitude() > 0 ? interval.magnitude() : 1);
        auto id = loop->addTimer(after.dispatchTime, every, std::move(action));
        return AnyCancellable([weak = loop_, id] {
            if (auto l = weak.lock()) l->removeTimer(id);
        });
    }

    friend bool operator==(const RunLoopScheduler& a, const RunLoopScheduler& b) {
        return !a.loop_.owner_before(b.loop_) && !b.loop_.owner_before(a.loop_);
    }

private:
    std::weak_ptr<dispatch::RunLoop> loop_;
};

} // namespace vx::combine
