/*
 * Keeps every envelope sent, in arrival order, behind a mutex, so that send and envelopes may run
 * on different threads.
 */
#pragma once

#include <mutex>
#include <vector>

#include "crash_report/CrashReporter.hpp"

namespace vx::crash_report {

// Keeps every envelope, for tests.
class MemoryTransport final : public Transport {
public:
    void send(Envelope envelope) override {
        std::lock_guard lock(mutex_);
        envelopes_.push_back(std::move(envelope));
    }
    std::vector<Envelope> envelopes() const {
        std::lock_guard lock(mutex_);
        // Returns a copy, which stays valid while sends go on.
        return envelopes_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Envelope> envelopes_;
};

}  // namespace vx::crash_report
