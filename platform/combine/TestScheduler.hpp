#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "combine/Scheduler.hpp"

namespace vx::combine {

// A scheduler on a virtual clock for tests. The clock starts at uptime 1 ns
// and moves only through advance(by:), advance(to:) and run(). Actions due at
// the same time run in the order they were scheduled; actions scheduled while
// an advance runs also run when they fall due within it. Nothing runs inline:
// even schedule(action) waits for the next advance. Copies share one clock.
class TestScheduler {
public:
    TestScheduler() : state_(std::make_shared<State>()) {}
    explicit TestScheduler(SchedulerTime start) : state_(std::make_shared<State>()) { state_->now = start; }

    SchedulerTime now() const {
        std::lock_guard lock(state_->mutex);
        return state_->now;
    }
    SchedulerStride minimumTolerance() const { return SchedulerStride::zero(); }

    void schedule(SchedulerAction action) const { add(now(), std::move(action)); }
    void schedule(SchedulerTime after, SchedulerStride, SchedulerAction action) const {
        add(after, std::move(action));
    }
    AnyCancellable schedule(SchedulerTime after, SchedulerStride interval, SchedulerStride,
                            SchedulerAction action) const {
        auto repeating = std::make_shared<Repeating>();
        repeating->interval = interval;
        repeating->action = std::move(action);
        addRepeating(after, repeating);
        return AnyCancellable([weak = std::weak_ptr<Repeating>(repeating), state = std::weak_ptr<State>(state_)] {
            auto r = weak.lock();
            auto s = state.lock();
            if (!r || !s) return;
            std::lock_guard lock(s->mutex);
            r->cancelled = true;
            r->action = nullptr;
        });
    }

    // Moves the clock forward by `stride`, running every action due on the way.
    void advance(SchedulerStride stride = SchedulerStride::zero()) const { advance(now().advanced(stride)); }

    // Moves the clock to `time` (never backwards), running every action due on the way.
    void advance(SchedulerTime time) const {
        while (runNext(time)) {
        }
        std::lock_guard lock(state_->mutex);
        if (time > state_->now) state_->now = time;
    }

    // Runs until nothing is scheduled. A repeating action that is never
    // cancelled would make this endless, so it gives up with std::logic_error.
    void run(std::size_t limit = 1'000'000) const {
        for (std::size_t ran = 0; runNext(SchedulerTime(dispatch::DispatchTime::distantFuture())); ++ran) {
            if (ran >= limit) throw std::logic_error("TestScheduler::run: a repeating action never stops");
        }
    }

    // How many actions are waiting (repeating ones count once).
    std::size_t scheduledCount() const {
        std::lock_guard lock(state_->mutex);
        return state_->queue.size();
    }

private:
    struct Repeating {
        SchedulerStride interval;
        SchedulerAction action;
        bool cancelled = false;
    };
    struct Entry {
        SchedulerAction action;
        std::shared_ptr<Repeating> repeating;
    };
    struct State {
        std::mutex mutex;
        SchedulerTime now{dispatch::DispatchTime(1)};
        std::uint64_t sequence = 0;
        std::map<std::pair<SchedulerTime, std::uint64_t>, Entry> queue;
    };

    void enqueueLocked(SchedulerTime at, Entry entry) const {
        state_->queue.emplace(std::make_pair(at, state_->sequence++), std::move(entry));
    }
    void add(SchedulerTime at, SchedulerAction action) const {
        std::lock_guard lock(state_->mutex);
        enqueueLocked(at, Entry{std::move(action), nullptr});
    }
    void addRepeating(SchedulerTime at, std::shared_ptr<Repeating> repeating) const {
        std::lock_guard lock(state_->mutex);
        enqueueLocked(at, Entry{nullptr, std::move(repeating)});
    }
    // Runs the first action due at or before `limit`; false when there is none.
    bool runNext(SchedulerTime limit) const {
        SchedulerAction action;
        {
            std::lock_guard lock(state_->mutex);
            auto it = state_->queue.begin();
            if (it == state_->queue.end() || it->first.first > limit) return false;
            Entry entry = std::move(it->second);
            const SchedulerTime due = it->first.first;
            state_->queue.erase(it);
            if (due > state_->now) state_->now = due;
            if (entry.repeating) {
                if (entry.repeating->cancelled) return true;
                action = entry.repeating->action;
                // The next run is planned from the planned time, not from when it ran.
                auto next = due.advanced(entry.repeating->interval);
                if (next <= due) next = due.advanced(SchedulerStride::nanoseconds(1));
                enqueueLocked(next, Entry{nullptr, entry.repeating});
            } else {
                action = std::move(entry.action);
            }
        }
        if (action) action();
        return true;
    }

    std::shared_ptr<State> state_;
};

} // namespace vx::combine
