#include "dispatch/RunLoop.hpp"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "dispatch/QueueInternals.hpp"
#include "dispatch/Runtime.hpp"

namespace vx::dispatch {
namespace {

constexpr std::uint64_t kWakeTag = 0;
constexpr std::uint64_t kTimerTag = 1;

[[noreturn]] void throwErrno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

std::mutex mainLoopMutex;
std::shared_ptr<RunLoop>* mainLoop = nullptr;  // never destroyed: other threads may post to it at exit

thread_local std::shared_ptr<RunLoop> threadLoop;

}  // namespace

struct RunLoop::Source {
    int fd;
    std::function<void()> callback;
};

struct RunLoop::Timer {
    TimerId id;
    std::uint64_t deadline;
    std::int64_t repeat;  // nanoseconds; 0 for a one-shot timer
    std::function<void()> callback;
};

RunLoop::RunLoop(bool isMain, std::thread::id owner) : isMain_(isMain), owner_(owner) {
    epollFd_ = ::epoll_create1(EPOLL_CLOEXEC);
    if (epollFd_ < 0) throwErrno("epoll_create1");
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    timerFd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (wakeFd_ < 0 || timerFd_ < 0) {
        const int saved = errno;
        if (wakeFd_ >= 0) ::close(wakeFd_);
        if (timerFd_ >= 0) ::close(timerFd_);
        ::close(epollFd_);
        throw std::system_error(saved, std::generic_category(), "eventfd/timerfd_create");
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kWakeTag;
    ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, wakeFd_, &ev);
    ev.data.u64 = kTimerTag;
    ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, timerFd_, &ev);
}

RunLoop::~RunLoop() {
    ::close(timerFd_);
    ::close(wakeFd_);
    ::close(epollFd_);
}

std::shared_ptr<RunLoop> RunLoop::current() {
    if (isMainThread()) return main();
    if (!threadLoop) threadLoop.reset(new RunLoop(false, std::this_thread::get_id()));
    return threadLoop;
}

std::shared_ptr<RunLoop> RunLoop::main() {
    std::lock_guard lock(mainLoopMutex);
    if (!mainLoop) {
        // Another thread may create it (to post to it); its owner is still the main thread.
        const auto owner = mainThreadId();
        if (!owner) throw std::logic_error("RunLoop::main: initializeMainThread() was not called");
        mainLoop = new std::shared_ptr<RunLoop>(new RunLoop(true, *owner));
    }
    return *mainLoop;
}

void RunLoop::requireOwner(const char* what) const {
    if (std::this_thread::get_id() != owner_) throw std::logic_error(std::string(what) + ": not on the run loop's thread");
}

void RunLoop::wakeUp() noexcept {
    // One pending write is enough; the loop clears the flag only after it has read the
    // eventfd, and looks at what is due after that.
    if (wakePending_.exchange(true, std::memory_order_acq_rel)) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
}

void RunLoop::stop() {
    stopRequests_.fetch_add(1, std::memory_order_acq_rel);
    wakeUp();
}

bool RunLoop::consumeStop() noexcept {
    int pending = stopRequests_.load(std::memory_order_acquire);
    while (pending > 0) {
        if (stopRequests_.compare_exchange_weak(pending, pending - 1, std::memory_order_acq_rel)) return true;
    }
    return false;
}

void RunLoop::run() {
    requireOwner("RunLoop::run");
    while (iterate(DispatchTime::distantFuture()) != RunResult::stopped) {
    }
}

RunLoop::RunResult RunLoop::runUntil(DispatchTime deadline) {
    requireOwner("RunLoop::runUntil");
    for (;;) {
        const RunResult r = iterate(deadline);
        if (r == RunResult::stopped) return r;
        if (DispatchTime::now() >= deadline) return RunResult::timedOut;
    }
}

RunLoop::RunResult RunLoop::runOnce(DispatchTime limitDate) {
    requireOwner("RunLoop::runOnce");
    for (;;) {
        // A bare wake-up (say, main-queue work that a nested run may not take) handles
        // nothing, so the wait goes on until the limit.
        const RunResult r = iterate(limitDate);
        if (r != RunResult::timedOut || DispatchTime::now() >= limitDate) return r;
    }
}

bool RunLoop::handlePending() {
    requireOwner("RunLoop::handlePending");
    const bool handled = iterate(DispatchTime::now(), false) == RunResult::handledSource;
    // A nested run inside a main-queue item may have read the wake-up of items queued
    // meanwhile; without a fresh one the descriptor would not tell of them.
    if (isMain_ && detail::mainQueueReady()) wakeUp();
    return handled;
}

RunLoop::RunResult RunLoop::iterate(DispatchTime limitDate, bool takeStop) {
    if (takeStop && consumeStop()) return RunResult::stopped;

    int timeoutMs = -1;
    const bool mainWork = isMain_ && detail::mainQueueReady();
    if (mainWork) {
        timeoutMs = 0;
    } else if (!limitDate.isDistantFuture()) {
        const DispatchTime now = DispatchTime::now();
        if (limitDate <= now) {
            timeoutMs = 0;
        } else {
            // Round up so that a wait never ends before the limit.
            const std::uint64_t ns = limitDate.uptimeNanoseconds() - now.uptimeNanoseconds();
            const std::uint64_t ms = (ns + 999'999) / 1'000'000;
            timeoutMs = ms > 86'400'000 ? 86'400'000 : static_cast<int>(ms);
        }
    }

    epoll_event events[32];
    int n = ::epoll_wait(epollFd_, events, 32, timeoutMs);
    if (n < 0) {
        if (errno != EINTR) throwErrno("epoll_wait");
        n = 0;
    }

    bool handled = false;
    bool timersDue = false;
    for (int i = 0; i < n; ++i) {
        const std::uint64_t tag = events[i].data.u64;
        if (tag == kWakeTag) {
            // Read first: a wake-up between clearing and reading would otherwise be
            // swallowed with the flag left set, and every later wakeUp() would skip its write.
            std::uint64_t value = 0;
            [[maybe_unused]] auto r = ::read(wakeFd_, &value, sizeof value);
            // Acquire: what a skipped waker published before its wakeUp() is seen below.
            wakePending_.exchange(false, std::memory_order_acq_rel);
        } else if (tag == kTimerTag) {
            std::uint64_t expirations = 0;
            [[maybe_unused]] auto r = ::read(timerFd_, &expirations, sizeof expirations);
            timersDue = true;
        } else {
            std::shared_ptr<Source> source;
            {
                std::lock_guard lock(mutex_);
                auto it = sources_.find(tag);
                if (it != sources_.end()) source = it->second;
            }
            if (source) {
                source->callback();
                handled = true;
            }
        }
    }
    if (timersDue) {
        fireDueTimers();
        handled = true;
    }
    if (isMain_ && detail::mainQueueReady()) handled = detail::drainMainQueue() || handled;

    if (takeStop && consumeStop()) return RunResult::stopped;
    return handled ? RunResult::handledSource : RunResult::timedOut;
}

RunLoop::SourceId RunLoop::addReadSource(int fd, std::function<void()> callback) {
    auto source = std::make_shared<Source>(Source{fd, std::move(callback)});
    std::lock_guard lock(mutex_);
    const SourceId id = nextId_++;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = id;
    if (::epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &ev) != 0) throwErrno("epoll_ctl(ADD)");
    sources_.emplace(id, std::move(source));
    return id;
}

void RunLoop::removeSource(SourceId id) noexcept {
    std::shared_ptr<Source> source;
    {
        std::lock_guard lock(mutex_);
        auto it = sources_.find(id);
        if (it == sources_.end()) return;
        source = std::move(it->second);
        sources_.erase(it);
        ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, source->fd, nullptr);
    }
    // `source` (and what its callback holds) is released here, outside the lock.
}

RunLoop::TimerId RunLoop::addTimer(DispatchTime deadline, std::optional<std::chrono::nanoseconds> repeat,
                                   std::function<void()> callback) {
    std::int64_t every = repeat ? repeat->count() : 0;
    if (every < 0) every = 0;
    std::lock_guard lock(mutex_);
    const TimerId id = nextId_++;
    auto timer = std::make_shared<Timer>(Timer{id, deadline.uptimeNanoseconds(), every, std::move(callback)});
    timerQueue_.emplace(std::make_pair(timer->deadline, id), timer);
    timers_.emplace(id, std::move(timer));
    rearmLocked();
    return id;
}

void RunLoop::removeTimer(TimerId id) noexcept {
    std::shared_ptr<Timer> timer;
    {
        std::lock_guard lock(mutex_);
        auto it = timers_.find(id);
        if (it == timers_.end()) return;
        timer = std::move(it->second);
        timers_.erase(it);
        timerQueue_.erase(std::make_pair(timer->deadline, id));
        rearmLocked();
    }
}

void RunLoop::rearmLocked() {
    std::uint64_t next = 0;
    if (!timerQueue_.empty()) next = std::max<std::uint64_t>(timerQueue_.begin()->first.first, 1);
    if (next == DispatchTime::distantFuture().uptimeNanoseconds()) next = 0;  // never due
    if (next == armedDeadline_) return;
    armedDeadline_ = next;
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(next / 1'000'000'000u);
    when.it_value.tv_nsec = static_cast<long>(next % 1'000'000'000u);
    ::timerfd_settime(timerFd_, TFD_TIMER_ABSTIME, &when, nullptr);
}

void RunLoop::fireDueTimers() {
    std::vector<std::shared_ptr<Timer>> due;
    {
        std::lock_guard lock(mutex_);
        const std::uint64_t now = DispatchTime::now().uptimeNanoseconds();
        while (!timerQueue_.empty() && timerQueue_.begin()->first.first <= now) {
            auto node = timerQueue_.extract(timerQueue_.begin());
            auto timer = node.mapped();
            due.push_back(timer);
            if (timer->repeat > 0) {
                const std::uint64_t next = detail::nextTick(timer->deadline, static_cast<std::uint64_t>(timer->repeat), now);
                timer->deadline = next;
                timerQueue_.emplace(std::make_pair(next, timer->id), timer);
            }
        }
        armedDeadline_ = 0;  // the timerfd has expired; arm it afresh
        rearmLocked();
    }
    for (auto& timer : due) {
        {
            // Skip a timer removed by an earlier callback of this batch; a one-shot
            // timer leaves the table only now, so that removing it still counts.
            std::lock_guard lock(mutex_);
            auto it = timers_.find(timer->id);
            if (it == timers_.end()) continue;
            if (timer->repeat == 0) timers_.erase(it);
        }
        timer->callback();
    }
}

}  // namespace vx::dispatch
