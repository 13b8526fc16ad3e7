#pragma once

#include "combine/Scheduler.hpp"

namespace vx::combine {

// Runs every action at once on the calling thread. A delayed action does not
// wait; a repeating one runs once and its handle has nothing to stop.
struct ImmediateScheduler {
    static ImmediateScheduler shared() { return {}; }

    SchedulerTime now() const { return SchedulerTime::now(); }
    SchedulerStride minimumTolerance() const { return SchedulerStride::zero(); }
    void schedule(const SchedulerAction& action) const { action(); }
    void schedule(SchedulerTime, SchedulerStride, const SchedulerAction& action) const { action(); }
    AnyCancellable schedule(SchedulerTime, SchedulerStride, SchedulerStride, const SchedulerAction& action) const {
        action();
        return AnyCancellable([] {});
    }
};

} // namespace vx::combine
