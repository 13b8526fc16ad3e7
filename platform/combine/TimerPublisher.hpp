#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "combine/AnyCancellable.hpp"
#include "combine/Autoconnect.hpp"
#include "combine/PassthroughSubject.hpp"
#include "combine/Publisher.hpp"
#include "combine/Scheduler.hpp"

namespace vx::combine {
namespace Publishers {

// A connectable publisher of the scheduler's time, once every `interval` from
// one interval after connect(). Subscribers attach at any time and see the
// ticks while they are attached; cancelling the connection stops the ticks.
// Connecting while connected returns the running connection. Copies share it.
// `timerPublisher(every, scheduler) | autoconnect()` starts with the first
// subscriber and stops when the last one leaves.
template <Scheduler S>
class Timer {
public:
    using Output = SchedulerTime;
    using Failure = Never;

    Timer(SchedulerStride interval, S scheduler, SchedulerStride tolerance = SchedulerStride::zero())
        : state_(std::make_shared<State>(interval, std::move(scheduler), tolerance)) {}

    void subscribe(SubscriberPtr<Output, Failure> subscriber) const { state_->subject.subscribe(std::move(subscriber)); }

    AnyCancellable connect() const {
        std::shared_ptr<Connection> connection;
        {
            std::lock_guard lock(state_->mutex);
            if (auto existing = state_->connection.lock()) return AnyCancellable([existing] { existing->cancel(); });
            connection = std::make_shared<Connection>();
            state_->connection = connection;
        }
        // Scheduled without the lock: a scheduler may run the action inline.
        const S& scheduler = state_->scheduler;
        AnyCancellable ticks = scheduler.schedule(
            scheduler.now().advanced(state_->interval), state_->interval, state_->tolerance,
            [subject = state_->subject, scheduler] { subject.send(scheduler.now()); });
        if (!connection->adopt(ticks)) ticks.cancel();
        return AnyCancellable([connection] { connection->cancel(); });
    }

    const SchedulerStride& interval() const { return state_->interval; }

private:
    struct Connection {
        bool adopt(const AnyCancellable& handle) {
            std::lock_guard lock(mutex);
            if (cancelled) return false;
            ticks.emplace(handle);
            return true;
        }
        void cancel() {
            std::optional<AnyCancellable> h;
            {
                std::lock_guard lock(mutex);
                cancelled = true;
                h = std::move(ticks);
                ticks.reset();
            }
            if (h) h->cancel();
        }
        std::mutex mutex;
        std::optional<AnyCancellable> ticks;
        bool cancelled = false;
    };
    struct State {
        State(SchedulerStride i, S s, SchedulerStride t) : interval(i), tolerance(t), scheduler(std::move(s)) {}
        std::mutex mutex;
        const SchedulerStride interval;
        const SchedulerStride tolerance;
        const S scheduler;
        PassthroughSubject<SchedulerTime, Never> subject;
        std::weak_ptr<Connection> connection;
    };
    std::shared_ptr<State> state_;
};

} // namespace Publishers

// The repeating timer: `timerPublisher(interval, scheduler) | autoconnect()`.
template <Scheduler S>
Publishers::Timer<S> timerPublisher(SchedulerStride every, S scheduler,
                                    SchedulerStride tolerance = SchedulerStride::zero()) {
    return Publishers::Timer<S>(every, std::move(scheduler), tolerance);
}

} // namespace vx::combine
