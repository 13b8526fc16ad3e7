#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "dispatch/DispatchTime.hpp"
#include "dispatch/DispatchTimeInterval.hpp"

namespace vx::dispatch {

// One event loop per thread, on epoll: an eventfd wakes it, one timerfd drives its
// timers, and read sources call back when their descriptor becomes readable.
// The main thread's loop also drains the main queue, but only when it is not already
// inside a main-queue item, so a nested run serves sources and timers alone.
//
// Running (run, runUntil, runOnce) is for the owning thread only and may nest.
// Adding and removing sources and timers, stop() and wakeUp() work from any thread.
// Callbacks run on the owning thread without any internal lock held. A removal on the
// owning thread is final: the callback is not called again. A removal from another
// thread does not wait for the owning thread: a call that had already begun (checked
// that its source or timer was still there) may run, or even start, after the removal
// returns, and nothing is called after that one. So a callback owns what it uses, or
// checks a flag of its own that the remover sets under a lock the callback takes too.
class RunLoop {
public:
    using SourceId = std::uint64_t;
    using TimerId = std::uint64_t;
    enum class RunResult { handledSource, timedOut, stopped };

    // The calling thread's loop, created on first use; it lives as long as its thread
    // or any holder. The main thread's loop is RunLoop::main().
    static std::shared_ptr<RunLoop> current();
    // The loop of the thread that called initializeMainThread(). Throws
    // std::logic_error when no main thread has been marked.
    static std::shared_ptr<RunLoop> main();

    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    // Runs until stop(); waits without limit while nothing is due.
    void run();
    // Runs until `deadline` or stop(); returns timedOut or stopped.
    RunResult runUntil(DispatchTime deadline);
    // Waits until something is ready or `limitDate`, handles one batch (ready sources,
    // due timers, and on the main loop the main-queue items present), and returns
    // handledSource; timedOut at the limit with nothing handled.
    RunResult runOnce(DispatchTime limitDate);
    // Makes the innermost run on the owning thread return (stopped). Any thread. A stop
    // requested while no run is active makes the next run return at once.
    void stop();
    // Makes a waiting loop look again at what is due; it does not end a run by itself.
    void wakeUp() noexcept;

    // For another event loop that serves this one on the same thread (the UI toolkit's on
    // the main thread): a descriptor that is readable while this loop has something to
    // handle, and one pass that handles what is ready without waiting. The pass leaves a
    // pending stop() to the next run, and on the main loop keeps the descriptor readable
    // while main-queue items it may run are still waiting. Owning thread only; nests like
    // the runs (inside a main-queue item it runs no other main-queue item).
    int descriptor() const noexcept { return epollFd_; }
    bool handlePending();

    // Calls `callback` on this loop each time `fd` is readable (level-triggered).
    // The caller keeps ownership of `fd` and removes the source before closing it.
    SourceId addReadSource(int fd, std::function<void()> callback);
    void removeSource(SourceId id) noexcept;

    // Calls `callback` at `deadline`, then every `repeat` if one is given. Ticks missed
    // while the loop was busy are coalesced into one call.
    TimerId addTimer(DispatchTime deadline, std::optional<std::chrono::nanoseconds> repeat, std::function<void()> callback);
    void removeTimer(TimerId id) noexcept;

    bool isMain() const noexcept { return isMain_; }
    std::thread::id thread() const noexcept { return owner_; }

private:
    struct Source;
    struct Timer;
    RunLoop(bool isMain, std::thread::id owner);
    void requireOwner(const char* what) const;
    RunResult iterate(DispatchTime limitDate, bool takeStop = true);
    bool consumeStop() noexcept;
    void fireDueTimers();
    void rearmLocked();

    const bool isMain_;
    const std::thread::id owner_;
    int epollFd_ = -1;
    int wakeFd_ = -1;
    int timerFd_ = -1;
    std::atomic<bool> wakePending_{false};
    std::atomic<int> stopRequests_{0};

    std::mutex mutex_;
    std::uint64_t nextId_ = 2;  // 0 and 1 tag the wake-up and timer descriptors
    std::unordered_map<SourceId, std::shared_ptr<Source>> sources_;
    std::unordered_map<TimerId, std::shared_ptr<Timer>> timers_;
    std::map<std::pair<std::uint64_t, TimerId>, std::shared_ptr<Timer>> timerQueue_;
    std::uint64_t armedDeadline_ = 0;  // 0: timerfd disarmed
};

}  // namespace vx::dispatch
