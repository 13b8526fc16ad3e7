#pragma once

// Internal links between the run loop and the queues; not for use outside dispatch.

#include <cstdint>
#include <functional>
#include <memory>

namespace vx::dispatch {
class RunLoop;
}

namespace vx::dispatch::detail {

// True when main-queue items wait and the main thread is not inside one.
bool mainQueueReady() noexcept;
// Runs the main-queue items present now, in order; returns whether any ran.
// Called by the main run loop only.
bool drainMainQueue();

// The loop of the process-wide thread that drives delayed work, timer sources and
// signal sources; started on first use and never stopped.
std::shared_ptr<RunLoop> managerRunLoop();

// The next due time of a repeating timer that was due at `deadline` and fires at `now`:
// the original phase is kept, and ticks already missed collapse into the one firing now.
constexpr std::uint64_t nextTick(std::uint64_t deadline, std::uint64_t repeat, std::uint64_t now) noexcept {
    std::uint64_t next = deadline + repeat;
    if (next <= now) next += ((now - next) / repeat + 1) * repeat;
    return next;
}

class QueueCore;

// Timers of a serial queue are waited for by the queue's own worker, which runs `fire`
// itself at each due time: a tick wakes one thread and hands nothing across threads.
// Main and global queues have no worker of their own (drivesTimers is false); their
// timers go through the manager run loop.
bool drivesTimers(const QueueCore* queue) noexcept;
// First due at `deadline` (uptime nanoseconds), then every `repeat` nanoseconds unless
// it is 0. Ticks missed while the worker was busy collapse into one.
std::uint64_t addQueueTimer(QueueCore* queue, std::uint64_t deadline, std::uint64_t repeat,
                            std::function<void()> fire);
// After this returns the timer is not due again; a tick already taken may still run.
void removeQueueTimer(QueueCore* queue, std::uint64_t id) noexcept;

}  // namespace vx::dispatch::detail
