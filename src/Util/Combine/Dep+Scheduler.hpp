#pragma once

#include "combine/AnyScheduler.hpp"
#include "combine/DispatchQueueScheduler.hpp"
#include "combine/ReceiveOn.hpp"
#include "combine/Scheduler.hpp"
#include "combine/UIScheduler.hpp"
#include "dependencies/DependencyProperty.hpp"
#include "dispatch/DispatchQueue.hpp"

namespace vx {

// Background work: the user-initiated global queue. Actions may overlap and
// run in any order. Also the dependency key of `globalScheduler`.
struct GlobalScheduler {
    using Value = combine::AnyScheduler;
    // An erased GlobalScheduler over the user-initiated global queue; previews
    // and tests use this same value.
    static Value liveValue();

    dispatch::DispatchQueue scheduler = dispatch::DispatchQueue::global(dispatch::QoS::userInitiated);

    combine::SchedulerTime now() const { return queue().now(); }
    combine::SchedulerStride minimumTolerance() const { return queue().minimumTolerance(); }
    void schedule(combine::SchedulerAction action) const { queue().schedule(std::move(action)); }
    void schedule(combine::SchedulerTime after, combine::SchedulerStride tolerance, combine::SchedulerAction action) const {
        queue().schedule(after, tolerance, std::move(action));
    }
    combine::AnyCancellable schedule(combine::SchedulerTime after, combine::SchedulerStride interval,
                                     combine::SchedulerStride tolerance, combine::SchedulerAction action) const {
        return queue().schedule(after, interval, tolerance, std::move(action));
    }

private:
    combine::DispatchQueueScheduler queue() const { return combine::DispatchQueueScheduler(scheduler); }
};

// The dependency key of `mainScheduler`: the shared main-thread scheduler, erased.
struct MainSchedulerKey {
    using Value = combine::AnyScheduler;
    static Value liveValue();
};

// The schedulers the container holds; a test or preview may put its own in place.
inline constexpr deps::DependencyProperty<GlobalScheduler> globalScheduler{};
inline constexpr deps::DependencyProperty<MainSchedulerKey> mainScheduler{};

// Forwards to the scheduler it was made from. global() and main() read the
// container at the moment of the call, so a value taken before an override
// keeps the scheduler it was built from.
struct VXScheduler {
    combine::AnyScheduler scheduler;

    static combine::AnyScheduler global();
    static combine::AnyScheduler main();

    combine::SchedulerTime now() const { return scheduler.now(); }
    combine::SchedulerStride minimumTolerance() const { return scheduler.minimumTolerance(); }
    void schedule(combine::SchedulerAction action) const { scheduler.schedule(std::move(action)); }
    void schedule(combine::SchedulerTime after, combine::SchedulerStride tolerance, combine::SchedulerAction action) const {
        scheduler.schedule(after, tolerance, std::move(action));
    }
    combine::AnyCancellable schedule(combine::SchedulerTime after, combine::SchedulerStride interval,
                                     combine::SchedulerStride tolerance, combine::SchedulerAction action) const {
        return scheduler.schedule(after, interval, tolerance, std::move(action));
    }
};

// `publisher | receiveOnMainScheduler()`: values and completion through
// VXScheduler::main(), read when the operator is applied; subscription and
// demand stay where they are. Sent on the main thread, a value arrives before
// the send returns; from another thread, later on the main thread.
inline auto receiveOnMainScheduler() {
    return combine::pipe([](auto upstream) {
        return combine::Publishers::ReceiveOn<decltype(upstream), combine::AnyScheduler>{std::move(upstream),
                                                                                        VXScheduler::main()};
    });
}

} // namespace vx
