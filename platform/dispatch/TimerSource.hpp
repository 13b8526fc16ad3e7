#pragma once

#include <functional>
#include <memory>

#include "dispatch/DispatchQueue.hpp"
#include "dispatch/DispatchTime.hpp"
#include "dispatch/DispatchTimeInterval.hpp"

namespace vx::dispatch {

// A timer whose handler runs on a queue. Create it, schedule() it, set its handler and
// resume() it. Ticks that fall due while an earlier tick's handler is still waiting or
// running are coalesced: after a blocked queue the handler runs once, not once per
// missed tick.
//
// cancel() (or releasing the last shared_ptr, from any thread) stops it: no tick that
// has not yet been handed to the queue runs the handler. It does not wait, so it is safe
// from inside the handler and from code that holds locks the handler takes; but called
// from another thread, an invocation already handed over may still be running, or even
// start just after cancel() returns. When nothing may run afterwards use
// cancelAndWait(): once it returns no invocation is running or will start (called from
// the handler itself, it waits for every invocation but its own).
class TimerSource {
public:
    static std::shared_ptr<TimerSource> make(DispatchQueue queue);
    ~TimerSource();
    TimerSource(const TimerSource&) = delete;
    TimerSource& operator=(const TimerSource&) = delete;

    // First tick at `deadline`, then every `repeating` unless it is `never`. `leeway` is
    // how late a tick may be; ticks are not deliberately delayed by it. Rescheduling a
    // running timer replaces its plan.
    void schedule(DispatchTime deadline, DispatchTimeInterval repeating = DispatchTimeInterval::never(),
                  DispatchTimeInterval leeway = DispatchTimeInterval::nanoseconds(0));
    void schedule(DispatchTime deadline, double repeatingSeconds,
                  DispatchTimeInterval leeway = DispatchTimeInterval::nanoseconds(0));

    void setEventHandler(std::function<void()> handler);
    // Starts the timer (it is created suspended). Further calls do nothing.
    void resume();
    void cancel() noexcept;
    void cancelAndWait() noexcept;
    bool isCancelled() const noexcept;

    const DispatchQueue& queue() const noexcept;

    struct State;

private:
    explicit TimerSource(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

}  // namespace vx::dispatch
