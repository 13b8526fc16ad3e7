#pragma once

#include <utility>

#include "combine/DispatchQueueScheduler.hpp"
#include "combine/Scheduler.hpp"
#include "dispatch/DispatchQueue.hpp"

namespace vx::combine {

// The main-thread scheduler: an immediate action runs inline when the caller
// is already on the main queue (the queue carries a marker), otherwise it is
// queued on the main queue. Delayed and repeating actions always go through
// the main queue. Time is that of the main queue.
class UIScheduler {
public:
    static UIScheduler shared() {
        static const UIScheduler instance;
        return instance;
    }

    SchedulerTime now() const { return main_.now(); }
    SchedulerStride minimumTolerance() const { return main_.minimumTolerance(); }
    void schedule(SchedulerAction action) const {
        if (onMainQueue()) action();
        else main_.schedule(std::move(action));
    }
    void schedule(SchedulerTime after, SchedulerStride tolerance, SchedulerAction action) const {
        main_.schedule(after, tolerance, std::move(action));
    }
    AnyCancellable schedule(SchedulerTime after, SchedulerStride interval, SchedulerStride tolerance,
                            SchedulerAction action) const {
        return main_.schedule(after, interval, tolerance, std::move(action));
    }

    static bool onMainQueue() {
        return dispatch::DispatchQueue::currentSpecific(marker()).value_or(false);
    }

private:
    UIScheduler() = default;
    // Set on the main queue once, before anybody asks for it.
    static const dispatch::DispatchSpecificKey<bool>& marker() {
        static const dispatch::DispatchSpecificKey<bool> key;
        static const bool marked = (dispatch::DispatchQueue::main().setSpecific(key, true), true);
        (void)marked;
        return key;
    }
    DispatchQueueScheduler main_{dispatch::DispatchQueue::main()};
};

} // namespace vx::combine
