/*
 * Polling helpers for tests. One drives the calling thread's run loop and the other only sleeps.
 * Each returns true once done holds, or false if the timeout passes first (five seconds by
 * default).
 */
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "dispatch/DispatchTime.hpp"
#include "dispatch/RunLoop.hpp"

namespace vx::dispatch::testing {

// Runs the calling thread's run loop until `done` holds or `timeout` passes.
inline bool runCurrentLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    auto loop = RunLoop::current();
    const auto deadline = DispatchTime::now() + DispatchTimeInterval::milliseconds(timeout.count());
    while (!done()) {
        if (DispatchTime::now() >= deadline) return false;
        // Each pass runs the loop with a limit of at most 10 ms and never past the deadline, so
        // done is checked again soon; with 3 ms left, the limit is the deadline itself.
        loop->runOnce(std::min(deadline, DispatchTime::now() + DispatchTimeInterval::milliseconds(10)));
    }
    return true;
}

// Waits without a run loop.
inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace vx::dispatch::testing
