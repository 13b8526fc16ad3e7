#include "dispatch/TimerSource.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "dispatch/QueueInternals.hpp"
#include "dispatch/RunLoop.hpp"

namespace vx::dispatch {

namespace {
// The timer whose handler the current thread is running, so that cancelAndWait from
// inside the handler does not wait for itself.
thread_local const TimerSource::State* firing = nullptr;
}  // namespace

struct TimerSource::State : std::enable_shared_from_this<State> {
    explicit State(DispatchQueue q) : queue(std::move(q)) {}

    const DispatchQueue queue;
    mutable std::mutex mutex;
    std::condition_variable idle;
    std::shared_ptr<const std::function<void()>> handler;
    DispatchTime deadline = DispatchTime::distantFuture();
    std::optional<std::chrono::nanoseconds> repeat;
    std::optional<RunLoop::TimerId> timerId;
    std::optional<std::uint64_t> queueTimerId;
    bool scheduled = false;
    bool resumed = false;
    bool cancelled = false;
    bool firePending = false;  // a tick is queued and has not started yet
    std::uint64_t plan = 0;     // raised whenever a plan is dropped; a manager tick of an older plan is ignored
    int running = 0;

    // Called with `mutex` held. Replaces the current plan's timer by one for the new plan:
    // a serial queue waits for it on its own worker, other queues get their ticks from
    // the manager thread.
    void armLocked() {
        disarmLocked();
        if (cancelled || !resumed || !scheduled || deadline.isDistantFuture()) return;
        std::weak_ptr<State> weak = weak_from_this();
        if (detail::drivesTimers(queue.core())) {
            const std::uint64_t every = repeat ? static_cast<std::uint64_t>(repeat->count()) : 0;
            queueTimerId = detail::addQueueTimer(queue.core(), deadline.uptimeNanoseconds(), every, [weak] {
                if (auto self = weak.lock()) self->fire();
            });
            return;
        }
        // Removing a run-loop timer from another thread lets a call already under way
        // finish, so the tick itself checks that its plan is still the current one.
        timerId = detail::managerRunLoop()->addTimer(deadline, repeat, [weak, current = plan] {
            if (auto self = weak.lock()) self->tick(current);
        });
    }

    void disarmLocked() noexcept {
        ++plan;
        if (timerId) detail::managerRunLoop()->removeTimer(*timerId);
        timerId.reset();
        if (queueTimerId) detail::removeQueueTimer(queue.core(), *queueTimerId);
        queueTimerId.reset();
    }

    // On the manager thread.
    void tick(std::uint64_t ofPlan) {
        {
            std::lock_guard lock(mutex);
            if (cancelled || ofPlan != plan) return;
            if (firePending) return;  // coalesce with the tick still waiting
            firePending = true;
        }
        queue.async([self = shared_from_this()] { self->fire(); });
    }

    // On the timer's queue.
    void fire() {
        std::shared_ptr<const std::function<void()>> h;
        {
            std::lock_guard lock(mutex);
            firePending = false;
            if (cancelled || !handler) return;
            h = handler;
            ++running;
        }
        const State* outer = firing;
        firing = this;
        (*h)();
        firing = outer;
        h.reset();
        {
            std::lock_guard lock(mutex);
            --running;
        }
        idle.notify_all();
    }

    void cancel() noexcept {
        std::shared_ptr<const std::function<void()>> released;
        {
            std::lock_guard lock(mutex);
            if (cancelled) return;
            cancelled = true;
            disarmLocked();
            released = std::move(handler);
        }
        // The handler's captures are released outside the lock.
    }
};

std::shared_ptr<TimerSource> TimerSource::make(DispatchQueue queue) {
    return std::shared_ptr<TimerSource>(new TimerSource(std::make_shared<State>(std::move(queue))));
}

TimerSource::TimerSource(std::shared_ptr<State> state) : state_(std::move(state)) {}

TimerSource::~TimerSource() { state_->cancel(); }

void TimerSource::schedule(DispatchTime deadline, DispatchTimeInterval repeating, DispatchTimeInterval) {
    std::lock_guard lock(state_->mutex);
    state_->deadline = deadline;
    state_->repeat.reset();
    if (const auto ns = repeating.saturatingNanoseconds(); ns && *ns > 0) state_->repeat = std::chrono::nanoseconds(*ns);
    state_->scheduled = true;
    state_->armLocked();
}

void TimerSource::schedule(DispatchTime deadline, double repeatingSeconds, DispatchTimeInterval leeway) {
    DispatchTimeInterval repeating = DispatchTimeInterval::never();
    if (repeatingSeconds > 0 && repeatingSeconds < 9.2e9) {
        repeating = DispatchTimeInterval::nanoseconds(static_cast<std::int64_t>(repeatingSeconds * 1e9));
    }
    schedule(deadline, repeating, leeway);
}

void TimerSource::setEventHandler(std::function<void()> handler) {
    auto h = handler ? std::make_shared<const std::function<void()>>(std::move(handler)) : nullptr;
    std::lock_guard lock(state_->mutex);
    if (state_->cancelled) return;
    std::swap(state_->handler, h);
}

void TimerSource::resume() {
    std::lock_guard lock(state_->mutex);
    if (state_->resumed || state_->cancelled) return;
    state_->resumed = true;
    state_->armLocked();
}

void TimerSource::cancel() noexcept { state_->cancel(); }

void TimerSource::cancelAndWait() noexcept {
    state_->cancel();
    std::unique_lock lock(state_->mutex);
    const int own = firing == state_.get() ? 1 : 0;
    state_->idle.wait(lock, [&] { return state_->running <= own; });
}

bool TimerSource::isCancelled() const noexcept {
    std::lock_guard lock(state_->mutex);
    return state_->cancelled;
}

const DispatchQueue& TimerSource::queue() const noexcept { return state_->queue; }

}  // namespace vx::dispatch
