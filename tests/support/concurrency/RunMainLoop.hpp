#pragma once

#include <chrono>
#include <functional>

#include "dispatch/DispatchTime.hpp"
#include "dispatch/DispatchTimeInterval.hpp"
#include "dispatch/RunLoop.hpp"

namespace vx::test {

// Runs the main run loop, on the main thread, until `done` holds or `limit` has passed; false when
// time ran out.
inline bool runMainLoopUntil(const std::function<bool()>& done,
                             std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        dispatch::RunLoop::main()->runOnce(dispatch::DispatchTime::now() +
                                           dispatch::DispatchTimeInterval::milliseconds(5));
    }
    return true;
}

// Runs the main run loop, on the main thread, for `duration`.
inline void runMainLoopFor(std::chrono::milliseconds duration) {
    dispatch::RunLoop::main()->runUntil(dispatch::DispatchTime::now() +
                                        dispatch::DispatchTimeInterval::milliseconds(duration.count()));
}

}  // namespace vx::test
