#pragma once

#include <source_location>
#include <type_traits>
#include <utility>

#include "dependencies/WithDependencies.hpp"
#include "dispatch/DispatchQueue.hpp"
#include "dispatch/Runtime.hpp"

namespace vx {

namespace detail {
// Prints one line naming the call and where it was made, then aborts.
[[noreturn]] void failOffMainThread(const char* call, std::source_location where) noexcept;
}  // namespace detail

// Work that must run on the main thread.
struct MainActor {
    // Runs `body` on the main thread and gives its value. Called on any other thread it is a
    // programming error: the process ends.
    template <class Body>
    static decltype(auto) assumeIsolatedOnMainThread(Body&& body,
                                                     std::source_location where = std::source_location::current()) {
        if (!dispatch::isMainThread()) {
            detail::failOffMainThread("assumeIsolatedOnMainThread", where);
        }
        return std::forward<Body>(body)();
    }

    // On the main thread: runs `body` at once. Elsewhere: queues it on the main queue, with the
    // caller's dependency values, and returns without waiting. The body's value is dropped.
    template <class Body>
    static void runAsSoonAsPossible(Body&& body) {
        if (dispatch::isMainThread()) {
            (void)assumeIsolatedOnMainThread(std::forward<Body>(body));
            return;
        }
        dispatch::DispatchQueue::main().async(
            deps::propagating([body = std::decay_t<Body>(std::forward<Body>(body))]() mutable { (void)body(); }));
    }
};

}  // namespace vx
