#include "tasks/Executor.hpp"

#include "dispatch/DispatchQueue.hpp"

namespace vx::tasks::detail {

void resumeOnGlobal(std::coroutine_handle<> handle) {
    static const dispatch::DispatchQueue queue = dispatch::DispatchQueue::global(dispatch::QoS::userInitiated);
    queue.async([handle] { handle.resume(); });
}

}  // namespace vx::tasks::detail
