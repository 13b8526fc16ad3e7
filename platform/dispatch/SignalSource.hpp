#pragma once

#include <functional>
#include <memory>

#include "dispatch/DispatchQueue.hpp"

namespace vx::dispatch {

// Runs a handler on a queue when a signal arrives. The signal must be blocked in every
// thread (blockSignalsForProcess in main, before any thread exists); it is then read
// through signalfd and its default action never happens. Signals that arrive while the
// handler is still waiting to run are coalesced into that run.
//
// Only process-directed signals are seen (kill, or another process); raise() and
// pthread_kill aim at one thread and stay pending there. Keep one source per signal:
// two sources on the same signal would share its deliveries.
//
// cancel() or releasing the last shared_ptr stops it from any thread; no new handler
// run starts after cancel returns, one already running is not waited for.
class SignalSource {
public:
    // Throws std::logic_error if `signal` is not blocked in the calling thread, and
    // std::system_error if the signalfd cannot be created.
    static std::shared_ptr<SignalSource> make(int signal, DispatchQueue queue, std::function<void()> handler);
    ~SignalSource();
    SignalSource(const SignalSource&) = delete;
    SignalSource& operator=(const SignalSource&) = delete;

    int signal() const noexcept;
    void cancel() noexcept;
    bool isCancelled() const noexcept;

    struct State;

private:
    explicit SignalSource(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

}  // namespace vx::dispatch
