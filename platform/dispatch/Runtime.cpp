/*
 * Records the main thread's id in one atomic that isMainThread and mainThreadId read, and blocks
 * signals in the calling thread's mask so that threads it starts afterwards inherit the block.
 */
#include "dispatch/Runtime.hpp"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <system_error>

namespace vx::dispatch {
namespace {
std::atomic<std::thread::id> mainThread{};
}

void initializeMainThread() { mainThread.store(std::this_thread::get_id(), std::memory_order_release); }

bool isMainThread() noexcept { return mainThread.load(std::memory_order_acquire) == std::this_thread::get_id(); }

std::optional<std::thread::id> mainThreadId() noexcept {
    const auto id = mainThread.load(std::memory_order_acquire);
    // A default-constructed id names no thread, so this means initializeMainThread has not run.
    if (id == std::thread::id{}) return std::nullopt;
    return id;
}

void blockSignalsForProcess(std::initializer_list<int> signals) {
    sigset_t set;
    sigemptyset(&set);
    for (int s : signals) {
        if (sigaddset(&set, s) != 0) throw std::system_error(EINVAL, std::generic_category(), "blockSignalsForProcess");
    }
    if (const int rc = pthread_sigmask(SIG_BLOCK, &set, nullptr); rc != 0) {
        throw std::system_error(rc, std::generic_category(), "pthread_sigmask");
    }
}

}  // namespace vx::dispatch
