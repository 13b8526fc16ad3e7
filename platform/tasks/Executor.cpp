/*
 * Posts coroutine handles to the dispatch library's queues to be resumed later, and asks it
 * whether the calling thread is the main one.
 */
#include "tasks/Executor.hpp"

#include "dispatch/DispatchQueue.hpp"
#include "dispatch/Runtime.hpp"

namespace vx::tasks::detail {

void resumeOnGlobal(std::coroutine_handle<> handle) {
    // Made once, on first use; every later call posts to that same queue.
    static const dispatch::DispatchQueue queue = dispatch::DispatchQueue::global(dispatch::QoS::userInitiated);
    queue.async([handle] { handle.resume(); });
}

void resumeOnMain(std::coroutine_handle<> handle) {
    dispatch::DispatchQueue::main().async([handle] { handle.resume(); });
}

bool onMainThread() noexcept { return dispatch::isMainThread(); }

}  // namespace vx::tasks::detail
