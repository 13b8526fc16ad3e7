/*
 * Hides a scheduler's concrete type behind five std::function members, one per operation: now,
 * minimum tolerance, run at once, run once after a time, and run repeatedly. Every public method
 * just calls its matching function, so an AnyScheduler behaves as whatever those functions do.
 */
#pragma once

#include <functional>
#include <type_traits>
#include <utility>

#include "combine/Scheduler.hpp"

namespace vx::combine {

// A scheduler whose type is hidden: one function per scheduler operation,
// each forwarding to the scheduler it was made from (copied in).
class AnyScheduler {
public:
    using NowFn = std::function<SchedulerTime()>;
    using MinimumToleranceFn = std::function<SchedulerStride()>;
    using ScheduleFn = std::function<void(SchedulerAction)>;
    using ScheduleAfterFn = std::function<void(SchedulerTime, SchedulerStride, SchedulerAction)>;
    using ScheduleRepeatingFn =
        std::function<AnyCancellable(SchedulerTime, SchedulerStride, SchedulerStride, SchedulerAction)>;

    // Builds one from five separate functions with no scheduler object behind them; an empty
    // function throws std::bad_function_call when its operation is called.
    AnyScheduler(NowFn now, MinimumToleranceFn minimumTolerance, ScheduleFn schedule, ScheduleAfterFn scheduleAfter,
                 ScheduleRepeatingFn scheduleRepeating)
        : now_(std::move(now)), minimumTolerance_(std::move(minimumTolerance)), schedule_(std::move(schedule)),
          scheduleAfter_(std::move(scheduleAfter)), scheduleRepeating_(std::move(scheduleRepeating)) {}

    // Each lambda captures its own copy of the scheduler, so there are five copies; they share
    // state only if copies of S do. The lambdas are const, so S's operations must be callable on a
    // const object.
    template <Scheduler S>
        requires(!std::is_same_v<std::decay_t<S>, AnyScheduler>)
    AnyScheduler(S scheduler)
        : now_([scheduler] { return scheduler.now(); }),
          minimumTolerance_([scheduler] { return scheduler.minimumTolerance(); }),
          schedule_([scheduler](SchedulerAction a) { scheduler.schedule(std::move(a)); }),
          scheduleAfter_([scheduler](SchedulerTime t, SchedulerStride tol, SchedulerAction a) {
              scheduler.schedule(t, tol, std::move(a));
          }),
          scheduleRepeating_([scheduler](SchedulerTime t, SchedulerStride i, SchedulerStride tol, SchedulerAction a) {
              return scheduler.schedule(t, i, tol, std::move(a));
          }) {}

    SchedulerTime now() const { return now_(); }
    SchedulerStride minimumTolerance() const { return minimumTolerance_(); }
    // The overloads differ by argument count: an action alone runs as soon as possible, a time and
    // tolerance run it once, and a time, interval and tolerance repeat it.
    void schedule(SchedulerAction action) const { schedule_(std::move(action)); }
    void schedule(SchedulerTime after, SchedulerStride tolerance, SchedulerAction action) const {
        scheduleAfter_(after, tolerance, std::move(action));
    }
    // Returns the handle produced by the wrapped scheduler's repeating schedule unchanged.
    AnyCancellable schedule(SchedulerTime after, SchedulerStride interval, SchedulerStride tolerance,
                            SchedulerAction action) const {
        return scheduleRepeating_(after, interval, tolerance, std::move(action));
    }

private:
    NowFn now_;
    MinimumToleranceFn minimumTolerance_;
    ScheduleFn schedule_;
    ScheduleAfterFn scheduleAfter_;
    ScheduleRepeatingFn scheduleRepeating_;
};

template <Scheduler S>
AnyScheduler eraseToAnyScheduler(S scheduler) {
    return AnyScheduler(std::move(scheduler));
}

} // namespace vx::combine
