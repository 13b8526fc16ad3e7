#include "dispatch/Runtime.hpp"

#include <atomic>
#include <thread>

namespace vx::dispatch {
namespace {
std::atomic<std::thread::id> mainThreadId{};
}

void initializeMainThread() { mainThreadId.store(std::this_thread::get_id(), std::memory_order_release); }

bool isMainThread() noexcept { return mainThreadId.load(std::memory_order_acquire) == std::this_thread::get_id(); }

}  // namespace vx::dispatch
