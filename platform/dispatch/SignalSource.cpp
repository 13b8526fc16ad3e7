/*
 * Turns a blocked signal into handler runs on a dispatch queue: make checks that the signal is
 * blocked, opens a signalfd for it and registers a read source on the manager run loop. When the
 * descriptor becomes readable, State drains it on the manager thread and keeps at most one fire
 * queued; fire runs a copy of the handler unless the source was cancelled. Cancelling, directly or
 * through the destructor, drops the handler and removes the read source, whose callback holds the
 * State, so the descriptor closes with the last holder.
 */
#include "dispatch/SignalSource.hpp"

#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "dispatch/QueueInternals.hpp"
#include "dispatch/RunLoop.hpp"

namespace vx::dispatch {

struct SignalSource::State : std::enable_shared_from_this<State> {
    State(int s, DispatchQueue q, std::function<void()> h) : signal(s), queue(std::move(q)), handler(std::move(h)) {}
    ~State() {
        if (fd >= 0) ::close(fd);
    }

    const int signal;
    const DispatchQueue queue;
    int fd = -1;
    mutable std::mutex mutex;
    std::function<void()> handler;
    std::optional<RunLoop::SourceId> sourceId;
    bool cancelled = false;
    bool firePending = false;

    // On the manager thread: take every queued delivery, then hand one run to the queue.
    void readable() {
        signalfd_siginfo info[8];
        // The descriptor is nonblocking, so the loop ends once a read finds nothing left;
        // deliveries read together lead to a single handler run.
        while (::read(fd, info, sizeof info) > 0) {
        }
        {
            std::lock_guard lock(mutex);
            // firePending keeps at most one fire queued: deliveries that arrive before the queue
            // runs it collapse into that run.
            if (cancelled || firePending) return;
            firePending = true;
        }
        // The captured pointer keeps the State, and its descriptor, alive until fire has run, even
        // if the source is cancelled and released meanwhile.
        queue.async([self = shared_from_this()] { self->fire(); });
    }

    void fire() {
        std::function<void()> h;
        {
            std::lock_guard lock(mutex);
            // Cleared before the cancel check, so a delivery read after this point queues a fresh
            // run.
            firePending = false;
            if (cancelled) return;
            h = handler;
        }
        if (h) h();
    }

    void cancel() noexcept {
        std::function<void()> released;
        std::optional<RunLoop::SourceId> id;
        {
            std::lock_guard lock(mutex);
            if (cancelled) return;
            cancelled = true;
            released = std::move(handler);
            id = sourceId;
            sourceId.reset();
        }
        // The run loop's callback holds this state; the descriptor closes with the last holder.
        if (id) detail::managerRunLoop()->removeSource(*id);
    }
};

std::shared_ptr<SignalSource> SignalSource::make(int signal, DispatchQueue queue, std::function<void()> handler) {
    sigset_t current;
    ::pthread_sigmask(SIG_BLOCK, nullptr, &current);
    // sigismember returns 1 only for a member; the mask checked is the calling thread's.
    if (sigismember(&current, signal) != 1) {
        throw std::logic_error("SignalSource: signal " + std::to_string(signal) +
                               " is not blocked; call blockSignalsForProcess in main first");
    }
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    auto state = std::make_shared<State>(signal, std::move(queue), std::move(handler));
    state->fd = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (state->fd < 0) throw std::system_error(errno, std::generic_category(), "signalfd");
    {
        std::lock_guard lock(state->mutex);
        state->sourceId = detail::managerRunLoop()->addReadSource(state->fd, [keep = state] { keep->readable(); });
    }
    return std::shared_ptr<SignalSource>(new SignalSource(std::move(state)));
}

SignalSource::SignalSource(std::shared_ptr<State> state) : state_(std::move(state)) {}
SignalSource::~SignalSource() { state_->cancel(); }

int SignalSource::signal() const noexcept { return state_->signal; }
void SignalSource::cancel() noexcept { state_->cancel(); }
bool SignalSource::isCancelled() const noexcept {
    std::lock_guard lock(state_->mutex);
    return state_->cancelled;
}

}  // namespace vx::dispatch
