#pragma once

// Internal links between the run loop and the queues; not for use outside dispatch.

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

}  // namespace vx::dispatch::detail
