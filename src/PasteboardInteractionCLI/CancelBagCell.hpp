#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "Util/Combine/CancelBag.hpp"

namespace vx {

// The helper's process-wide cancel bag, in a cell that the exit handlers share with run. The handlers
// run on other threads than run (SIGTERM on a global queue, the parent watch on the main run loop) and
// may run at the same moment, so the cell is swapped under a lock and only the first exit releases
// the bag. (A mutex rather than std::atomic<std::shared_ptr>: libstdc++'s lock bit in the pointer is
// invisible to ThreadSanitizer.)
class CancelBagCell {
public:
    // Ends the process with a status; never returns when live.
    using EndProcess = std::function<void(int status)>;

    // Flushes stdout and stderr and ends the process at once, without static destructors: those
    // would race the threads that still run (queues, the pasteboard's watcher, sends in flight).
    static void endProcessNow(int status);

    // Holds a new, empty bag.
    explicit CancelBagCell(EndProcess endProcess = &CancelBagCell::endProcessNow);
    CancelBagCell(const CancelBagCell&) = delete;
    CancelBagCell& operator=(const CancelBagCell&) = delete;

    // The current bag, for storing subscriptions. Any thread.
    std::shared_ptr<CancelBag> bag() const;

    // Puts a new, empty bag in place and returns the previous one.
    std::shared_ptr<CancelBag> replace();

    // What both exit handlers do: a new, empty bag replaces the current one, the old one is cancelled
    // and released, then the process ends with status 0. A handler that comes
    // while another is already ending the process returns at once and touches nothing.
    void replaceAndExit();

    bool isExiting() const noexcept { return exiting_.load(std::memory_order_acquire); }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<CancelBag> bag_;
    std::atomic<bool> exiting_{false};
    EndProcess endProcess_;
};

}  // namespace vx
