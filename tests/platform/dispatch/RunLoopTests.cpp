/*
 * Tests RunLoop, the per-thread event loop that serves read sources, timers, wake-ups and
 * main-queue items. They cover run, runOnce and runUntil with their RunResult, stop from the same
 * or another thread, nested runs, removal of sources and timers, and the loop's pollable
 * descriptor served pass by pass with handlePending as another event loop would. A nested run
 * inside a main-queue item serves sources and timers but leaves further main-queue items until the
 * outer item ends. EventFd supplies a descriptor that stays readable until drained, and LoopThread
 * keeps a loop running on its own thread; two stress tests race removals and wake-ups against a
 * running loop.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "TestSupport.hpp"
#include "dispatch/DispatchQueue.hpp"
#include "dispatch/RunLoop.hpp"
#include "dispatch/Runtime.hpp"

namespace vx::dispatch {
namespace {

using testing::runCurrentLoopUntil;
using testing::waitUntil;

// Readable while its counter is nonzero; nonblocking so drain returns at once even when nothing is
// pending.
struct EventFd {
    int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ~EventFd() { ::close(fd); }
    void signal() const {
        const std::uint64_t one = 1;
        // ASSERT inside a void member returns only from signal, not from the test.
        ASSERT_EQ(::write(fd, &one, sizeof one), static_cast<ssize_t>(sizeof one));
    }
    void drain() const {
        std::uint64_t v = 0;
        // One read resets the counter to zero, making the descriptor unreadable until the next
        // signal.
        [[maybe_unused]] auto n = ::read(fd, &v, sizeof v);
    }
};

TEST(RunLoop, CurrentIsPerThreadAndMainIsTheMainThreads) {
    // The tests run on the main thread, so its current loop is the main loop.
    EXPECT_EQ(RunLoop::current(), RunLoop::main());
    EXPECT_TRUE(RunLoop::main()->isMain());
    std::shared_ptr<RunLoop> fromThread;
    std::thread([&] { fromThread = RunLoop::current(); }).join();
    ASSERT_TRUE(fromThread);
    EXPECT_NE(fromThread, RunLoop::main());
    EXPECT_FALSE(fromThread->isMain());
    // Running another thread's loop is refused.
    EXPECT_THROW(fromThread->runOnce(DispatchTime::now()), std::logic_error);
}

TEST(RunLoop, NestedRunFromAMainQueueItemServesSourcesAndTimersButNoQueuedItem) {
    EventFd event;
    std::atomic<bool> laterItemRan{false};
    // laterRanDuringNestedRun starts true so the check fails if the nested part never records a
    // value.
    bool fdFired = false, timerFired = false, laterRanDuringNestedRun = true, finished = false;
    DispatchQueue::main().async([&] {
        auto loop = RunLoop::current();
        DispatchQueue::main().async([&] { laterItemRan = true; });
        const auto source = loop->addReadSource(event.fd, [&] {
            event.drain();
            fdFired = true;
        });
        const auto timer = loop->addTimer(DispatchTime::now() + DispatchTimeInterval::milliseconds(10), std::nullopt,
                                          [&] { timerFired = true; });
        // Signalled from another thread after the source is added, so the descriptor turns
        // readable during the nested wait.
        std::thread([&] { event.signal(); }).detach();
        // The wait the extraction makes: short runOnce calls until both have fired.
        const auto deadline = DispatchTime::now() + DispatchTimeInterval::seconds(5);
        // The 5 s cap ends the wait if either source never fires.
        while (!(fdFired && timerFired) && DispatchTime::now() < deadline) {
            loop->runOnce(DispatchTime::now() + DispatchTimeInterval::milliseconds(3));
        }
        // Recorded before the item returns: the item queued above must not have run during the
        // runOnce calls.
        laterRanDuringNestedRun = laterItemRan.load();
        loop->removeSource(source);
        loop->removeTimer(timer);
        finished = true;
    });
    // laterItemRan turns true only after the outer item has ended and the main loop moves on to
    // the next queued item.
    ASSERT_TRUE(runCurrentLoopUntil([&] { return finished && laterItemRan.load(); }));
    EXPECT_TRUE(fdFired);
    EXPECT_TRUE(timerFired);
    EXPECT_FALSE(laterRanDuringNestedRun);
}

TEST(RunLoop, RunOnceReturnsAtTheLimitWhenNothingHappens) {
    auto loop = RunLoop::current();
    for (const bool woken : {false, true}) {
        SCOPED_TRACE(woken ? "after a bare wake-up" : "idle");
        if (woken) loop->wakeUp();  // a wake-up alone handles nothing and ends no wait
        const auto start = DispatchTime::now();
        EXPECT_EQ(loop->runOnce(start + DispatchTimeInterval::milliseconds(3)), RunLoop::RunResult::timedOut);
        // Nothing to handle, so runOnce waits out the full 3 ms limit.
        EXPECT_GE(DispatchTime::now().uptimeNanoseconds() - start.uptimeNanoseconds(), 3'000'000u);
    }
    // runUntil likewise returns timedOut when its limit passes with nothing to stop it.
    EXPECT_EQ(loop->runUntil(DispatchTime::now() + DispatchTimeInterval::milliseconds(5)), RunLoop::RunResult::timedOut);
}

TEST(RunLoop, ThreadLoopServesSourcesUntilStoppedFromAnotherThread) {
    EventFd event;
    std::atomic<int> fired{0};
    std::promise<std::shared_ptr<RunLoop>> loopPromise;
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        auto loop = RunLoop::current();
        loop->addReadSource(event.fd, [&] {
            event.drain();
            fired.fetch_add(1);
        });
        loopPromise.set_value(loop);
        loop->run();  // waits without limit
        returned = true;
    });
    auto loop = loopPromise.get_future().get();
    event.signal();
    ASSERT_TRUE(waitUntil([&] { return fired.load() == 1; }));
    // After the source fired, run must go on waiting rather than return; 20 ms gives it time to
    // return wrongly.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(returned.load());
    // stop from another thread wakes the blocked run and makes it return.
    loop->stop();
    worker.join();
    EXPECT_TRUE(returned.load());
}

TEST(RunLoop, RemovedSourceAndTimerAreNotCalled) {
    auto loop = RunLoop::current();
    EventFd event;
    int fdCalls = 0, timerCalls = 0;
    const auto source = loop->addReadSource(event.fd, [&] { ++fdCalls; });
    // Due now and repeating every 1 ms, so it would fire many times during the 20 ms run if
    // removal failed.
    const auto timer = loop->addTimer(DispatchTime::now(), std::chrono::milliseconds(1), [&] { ++timerCalls; });
    loop->removeSource(source);
    loop->removeTimer(timer);
    // Signalled only after removal; the source would be readable throughout the run.
    event.signal();
    loop->runUntil(DispatchTime::now() + DispatchTimeInterval::milliseconds(20));
    EXPECT_EQ(fdCalls, 0);
    EXPECT_EQ(timerCalls, 0);
}

TEST(RunLoop, RepeatingTimerKeepsFiringAndCanRemoveItself) {
    auto loop = RunLoop::current();
    int calls = 0;
    // Assigned before any call reads it, since the callback runs only during a loop turn, after
    // addTimer has returned.
    RunLoop::TimerId id = 0;
    id = loop->addTimer(DispatchTime::now(), std::chrono::milliseconds(2), [&] {
        if (++calls == 3) loop->removeTimer(id);
    });
    ASSERT_TRUE(runCurrentLoopUntil([&] { return calls >= 3; }));
    // At a 2 ms interval, 20 more ms would give several further calls if the self-removal failed.
    loop->runUntil(DispatchTime::now() + DispatchTimeInterval::milliseconds(20));
    EXPECT_EQ(calls, 3);
}

TEST(RunLoop, NestedRunsStopOneAtATime) {
    auto loop = RunLoop::main();
    bool innerReturned = false, outerReturned = false;
    DispatchQueue::main().async([&] {
        // A one-shot timer that stops the nested run below.
        loop->addTimer(DispatchTime::now() + DispatchTimeInterval::milliseconds(5), std::nullopt, [&] { loop->stop(); });
        loop->run();  // nested; the timer stops this one only
        innerReturned = true;
        // Stops the outer run, which otherwise would keep waiting after the inner one returned.
        loop->stop();
    });
    loop->run();
    outerReturned = true;
    EXPECT_TRUE(innerReturned);
    EXPECT_TRUE(outerReturned);
}


// Runs a thread's loop until stopped; the loop is ready when the constructor returns.
struct LoopThread {
    std::shared_ptr<RunLoop> loop;
    std::thread thread;
    LoopThread() {
        std::promise<std::shared_ptr<RunLoop>> ready;
        thread = std::thread([&ready] {
            auto own = RunLoop::current();
            ready.set_value(own);
            own->run();
        });
        // The constructor blocks until the thread has fetched its loop, so loop is set before any
        // use.
        loop = ready.get_future().get();
    }
    ~LoopThread() {
        // stop comes before join; join alone would wait forever on the running loop.
        loop->stop();
        thread.join();
    }
};

// Timers and read sources that fire all the time, removed by three other threads.
// A removal from another thread does not wait, so the one call already begun may
// still come after it returns; never a second one, and none once the loop has
// moved on to a later turn.
// What another event loop sees of the main loop: whether its descriptor is readable now.
bool descriptorReadable(const RunLoop& loop, int timeoutMs = 0) {
    // A zero timeout checks readability without waiting.
    pollfd p{loop.descriptor(), POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) == 1;
}

// Serves the main loop the way a UI toolkit's loop does: wait for the descriptor, one pass.
bool serveThroughDescriptorUntil(const std::function<bool()>& done) {
    auto loop = RunLoop::main();
    const auto deadline = DispatchTime::now() + DispatchTimeInterval::seconds(5);
    while (!done()) {
        // Gives up after 5 s instead of hanging when the descriptor never reports work.
        if (DispatchTime::now() >= deadline) return false;
        // handlePending handles whatever is ready in one pass and does not wait.
        if (descriptorReadable(*loop, 10)) loop->handlePending();
    }
    return true;
}

TEST(RunLoopDescriptor, ReadableWhileWorkWaitsAndQuietOnceHandled) {
    auto loop = RunLoop::main();
    // Handles anything left by earlier tests so the descriptor starts out quiet.
    while (loop->handlePending()) {
    }
    EXPECT_FALSE(descriptorReadable(*loop));

    EventFd event;
    int sourceCalls = 0, timerCalls = 0;
    std::atomic<int> itemCalls{0};
    const auto source = loop->addReadSource(event.fd, [&] {
        event.drain();
        ++sourceCalls;
    });
    const auto timer = loop->addTimer(DispatchTime::now() + DispatchTimeInterval::milliseconds(5), std::nullopt,
                                      [&] { ++timerCalls; });
    // Item and signal come from another thread, joined, so both are pending before serving starts;
    // the timer is due 5 ms later.
    std::thread([&] {
        DispatchQueue::main().async([&] { ++itemCalls; });
        event.signal();
    }).join();
    ASSERT_TRUE(serveThroughDescriptorUntil([&] { return sourceCalls && timerCalls && itemCalls; }));
    // handlePending returns false when it found nothing to handle.
    EXPECT_FALSE(loop->handlePending());
    EXPECT_FALSE(descriptorReadable(*loop));
    EXPECT_EQ(sourceCalls, 1);
    EXPECT_EQ(timerCalls, 1);
    EXPECT_EQ(itemCalls.load(), 1);
    loop->removeSource(source);
    loop->removeTimer(timer);
}

TEST(RunLoopDescriptor, APassLeavesAStopToTheNextRun) {
    auto loop = RunLoop::main();
    loop->stop();
    // A pending stop makes the descriptor readable.
    EXPECT_TRUE(descriptorReadable(*loop));
    // One pass does not use up the stop, so the runUntil below returns stopped at once instead of
    // after 5 s.
    loop->handlePending();
    EXPECT_EQ(loop->runUntil(DispatchTime::now() + DispatchTimeInterval::seconds(5)), RunLoop::RunResult::stopped);
}

TEST(RunLoopDescriptor, ItemsQueuedDuringANestedRunAreToldOnceTheOuterItemEnds) {
    auto loop = RunLoop::main();
    bool laterRan = false, laterRanInside = false, outerDone = false;
    DispatchQueue::main().async([&] {
        DispatchQueue::main().async([&] { laterRan = true; });
        // The nested run reads the wake-up of the item just queued but may not run it.
        loop->runOnce(DispatchTime::now() + DispatchTimeInterval::milliseconds(5));
        laterRanInside = laterRan;
        outerDone = true;
    });
    ASSERT_TRUE(serveThroughDescriptorUntil([&] { return outerDone; }));
    EXPECT_FALSE(laterRanInside);
    // After the outer item ends the descriptor must turn readable again, or laterRan never becomes
    // true within 5 s.
    ASSERT_TRUE(serveThroughDescriptorUntil([&] { return laterRan; }));
}

TEST(RunLoopStress, RemovalFromAnotherThreadLetsOnlyTheCallAlreadyBegunThrough) {
    constexpr int kEach = 20, kRemovers = 3;
    int repeated = 0, afterTurn = 0;
    // 120 rounds, each with a new loop on its own thread.
    for (int round = 0; round < 120; ++round) {
        LoopThread worker;
        std::vector<EventFd> events(kEach);
        for (auto& e : events) e.signal();  // level-triggered and never drained: the sources fire at every turn
        // Held through shared_ptr so every copy of the callback shares ownership of the flags and
        // counters.
        auto removed = std::make_shared<std::vector<std::atomic<bool>>>(2 * kEach);
        auto lateCalls = std::make_shared<std::vector<std::atomic<int>>>(2 * kEach);
        std::vector<std::uint64_t> ids;
        // Handles 0..19 are timers repeating every 20 µs, 20..39 read sources on the
        // always-readable events.
        for (int i = 0; i < 2 * kEach; ++i) {
            auto callback = [removed, lateCalls, i] {
                // Counts only calls that see the handle already marked removed, i.e. calls after
                // its removal returned.
                if ((*removed)[i].load()) (*lateCalls)[i].fetch_add(1);
            };
            ids.push_back(i < kEach ? worker.loop->addTimer(DispatchTime::now(), std::chrono::microseconds(20), callback)
                                    : worker.loop->addReadSource(events[i - kEach].fd, callback));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::vector<std::thread> removers;
        for (int r = 0; r < kRemovers; ++r) {
            removers.emplace_back([&, r] {
                // Seeded from round and remover, so each run repeats the same delays.
                std::minstd_rand random(round * kRemovers + r);
                // Remover r takes handles r, r+3, r+6, ...; e.g. remover 1 takes 1, 4, 7, so
                // together the three remove each handle exactly once.
                for (int i = r; i < 2 * kEach; i += kRemovers) {
                    // A random delay of up to 1999 spins varies where each removal lands within
                    // the loop's turn.
                    for (int spin = int(random() % 2000); spin > 0; --spin) std::atomic_signal_fence(std::memory_order_seq_cst);
                    if (i < kEach) worker.loop->removeTimer(ids[i]);
                    else worker.loop->removeSource(ids[i]);
                    (*removed)[i] = true;
                }
            });
        }
        for (auto& t : removers) t.join();
        // A timer added now fires on a later turn than any call begun before the removals.
        std::promise<void> turned;
        worker.loop->addTimer(DispatchTime::now(), std::nullopt, [&turned] { turned.set_value(); });
        // Once this timer has fired, every call begun before the removals has ended.
        ASSERT_EQ(turned.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
        int atTurn = 0;
        for (auto& calls : *lateCalls) {
            // A handle seen more than once after removal means a second call got through.
            repeated += calls.load() > 1;
            atTurn += calls.load();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Late calls counted after another 1 ms, minus those at the turn, give the calls that came
        // after the loop moved on.
        for (auto& calls : *lateCalls) afterTurn += calls.load();
        afterTurn -= atTurn;
    }
    EXPECT_EQ(repeated, 0);
    EXPECT_EQ(afterTurn, 0);
}

// A wake-up that comes while the loop takes the previous one must not leave
// the loop deaf to every later one: stop() after a storm of wake-ups ends the run at once.
TEST(RunLoopStress, WakeUpsDuringAWakeUpAreNotLost) {
    // 20 rounds, each with a new loop thread.
    for (int round = 0; round < 20; ++round) {
        std::promise<std::shared_ptr<RunLoop>> ready;
        std::atomic<bool> stopped{false};
        std::thread owner([&] {
            auto loop = RunLoop::current();
            ready.set_value(loop);
            // The 1 s limit ends a loop that missed the stop's wake-up; the result is then
            // timedOut and stopped stays false.
            stopped = loop->runUntil(DispatchTime::now() + DispatchTimeInterval::seconds(1)) == RunLoop::RunResult::stopped;
        });
        auto loop = ready.get_future().get();
        // 20000 wake-ups racing with the loop taking them.
        for (int i = 0; i < 20000; ++i) loop->wakeUp();
        const auto start = std::chrono::steady_clock::now();
        loop->stop();
        owner.join();
        ASSERT_TRUE(stopped) << "round " << round;
        // The stop must end the run well inside the 1 s limit, not merely by it.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    }
}

}  // namespace
}  // namespace vx::dispatch
