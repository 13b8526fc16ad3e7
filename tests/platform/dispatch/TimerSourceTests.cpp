#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "TestSupport.hpp"
#include "dispatch/DispatchQueue.hpp"
#include "dispatch/TimerSource.hpp"
#include "support/concurrency/ThreadCpu.hpp"

namespace vx::dispatch {
namespace {

using testing::waitUntil;
using Interval = DispatchTimeInterval;

// Nanoseconds the calling thread has spent waiting for a CPU (0 where the kernel does not tell).
std::uint64_t waitedForCpu() { return static_cast<std::uint64_t>(vx::test::threadCpu().waiting.count()); }

// On a loaded machine the queue wakes late and late ticks are coalesced, so a count in a fixed
// sleep proves nothing either way. What holds under any load: no fire comes before its tick or
// takes a tick another fire had, and a fire is late (so that ticks are skipped) only by as long as
// the queue's thread waited for a CPU. A timer with a longer period, or one that drifts or skips
// ticks by itself, fails the last.
TEST(TimerSource, ThirtyMillisecondTimerFiresAboutThirtyThreeTimesASecond) {
    constexpr std::uint64_t period = 30'000'000;
    struct Fire {
        std::uint64_t time;
        std::uint64_t waited;
    };
    DispatchQueue queue("vx.test.timer");  // a serial queue: every fire runs on its one worker thread
    std::mutex mutex;
    std::vector<Fire> fires;
    auto timer = TimerSource::make(queue);
    timer->setEventHandler([&] {
        const std::uint64_t now = DispatchTime::now().uptimeNanoseconds();
        const std::uint64_t waited = waitedForCpu();
        std::lock_guard lock(mutex);
        fires.push_back({now, waited});
    });
    const std::uint64_t start = DispatchTime::now().uptimeNanoseconds();
    timer->schedule(DispatchTime(start + period), Interval::nanoseconds(period), Interval::nanoseconds(0));
    timer->resume();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::uint64_t stop = DispatchTime::now().uptimeNanoseconds();
    EXPECT_TRUE(waitUntil([&] {  // and it goes on firing
        std::lock_guard lock(mutex);
        return !fires.empty() && fires.back().time > stop;
    }));
    timer->cancelAndWait();

    std::lock_guard lock(mutex);
    ASSERT_GE(fires.size(), 2u);
    std::uint64_t previousTick = 0;
    for (std::size_t i = 0; i < fires.size(); ++i) {
        // Tick n falls due at start + n periods.
        const std::uint64_t tick = (fires[i].time - start) / period;
        EXPECT_GE(tick, i + 1) << "fire " << i << " came before its tick";
        if (i > 0) {
            // Due at the latest on the tick after the previous fire.
            const std::uint64_t due = start + (previousTick + 1) * period;
            const std::uint64_t late = fires[i].time > due ? fires[i].time - due : 0;
            const std::uint64_t waited = fires[i].waited - fires[i - 1].waited;
            EXPECT_LE(late, waited + period / 3) << "fire " << i << " came " << late / 1000 << " us late; the thread waited "
                                                 << waited / 1000 << " us for a CPU";
        }
        previousTick = tick;
    }
}

TEST(TimerSource, TicksMissedWhileTheQueueWasBlockedFireOnce) {
    constexpr std::uint64_t period = 30'000'000;
    DispatchQueue queue("vx.test.coalesce");
    std::mutex mutex;
    std::vector<std::uint64_t> fireTimes;
    auto timer = TimerSource::make(queue);
    timer->setEventHandler([&] {
        const std::uint64_t now = DispatchTime::now().uptimeNanoseconds();
        std::lock_guard lock(mutex);
        fireTimes.push_back(now);
    });
    // The first tick falls due while the queue is busy, before the long work item even starts;
    // the ticks of its 200 ms fall due while it runs.
    std::atomic<bool> busy{false};
    std::atomic<bool> release{false};
    queue.async([&] {
        busy = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    ASSERT_TRUE(waitUntil([&] { return busy.load(); }));
    const std::uint64_t start = DispatchTime::now().uptimeNanoseconds();
    timer->schedule(DispatchTime(start), Interval::nanoseconds(period));
    timer->resume();
    std::atomic<std::uint64_t> blockEnd{0};
    queue.async([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        blockEnd = DispatchTime::now().uptimeNanoseconds();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    release = true;
    // Wait for three fires after the block (bounded), whatever the machine's load.
    EXPECT_TRUE(waitUntil([&] {
        std::lock_guard lock(mutex);
        return fireTimes.size() >= 3;
    }));
    timer->cancelAndWait();

    std::lock_guard lock(mutex);
    ASSERT_GE(fireTimes.size(), 3u);
    // The queue is serial: nothing ran while it was blocked. All the ticks due by then fire once,
    // and every later fire has a tick of its own after the block (tick n falls due at start + n periods).
    const std::uint64_t firstTickAfterBlock = (blockEnd.load() - start) / period + 1;
    for (std::size_t i = 0; i < fireTimes.size(); ++i) {
        EXPECT_GE(fireTimes[i], blockEnd.load()) << "fire " << i;
        if (i > 0) {
            EXPECT_GE((fireTimes[i] - start) / period, firstTickAfterBlock + i - 1) << "fire " << i << " came early";
        }
    }
}

TEST(TimerSource, ReleasedFromAnotherThreadWhileItsHandlerRunsStops) {
    // Serial queues wait for their timers themselves; other queues get ticks from the manager thread.
    for (const auto& queue : {DispatchQueue::global(), DispatchQueue("vx.test.release")}) {
        SCOPED_TRACE(queue.label());
        std::atomic<int> entered{0};
        std::atomic<int> exited{0};
        auto timer = TimerSource::make(queue);
        timer->setEventHandler([&] {
            entered.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            exited.fetch_add(1);
        });
        timer->schedule(DispatchTime::now(), Interval::milliseconds(5));
        timer->resume();
        ASSERT_TRUE(waitUntil([&] { return entered.load() >= 1; }));
        std::thread([t = std::move(timer)]() mutable { t.reset(); }).join();
        const int atRelease = entered.load();
        ASSERT_TRUE(waitUntil([&] { return exited.load() == entered.load(); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        // A tick already handed to the queue may still start after the release returned.
        EXPECT_LE(entered.load(), atRelease + 1);
        EXPECT_EQ(exited.load(), entered.load());
    }
}

// Fast ticks cancelled by another thread at a random moment: after cancelAndWait()
// no handler is running and none starts, on the global queue and on a serial one.
TEST(TimerSource, NoHandlerStartsOrRunsOnceCancelAndWaitReturns) {
    for (const auto& queue : {DispatchQueue::global(), DispatchQueue("vx.test.cancel")}) {
        SCOPED_TRACE(queue.label());
        int late = 0;
        for (int round = 0; round < 300; ++round) {
            auto done = std::make_shared<std::atomic<bool>>(false);
            auto lateCalls = std::make_shared<std::atomic<int>>(0);
            auto started = std::make_shared<std::atomic<int>>(0);
            auto timer = TimerSource::make(queue);
            timer->setEventHandler([done, lateCalls, started] {
                started->fetch_add(1);
                if (done->load()) lateCalls->fetch_add(1);
                for (int spin = 0; spin < 200; ++spin) std::atomic_signal_fence(std::memory_order_seq_cst);
                if (done->load()) lateCalls->fetch_add(1);
            });
            timer->schedule(DispatchTime::now(), Interval::microseconds(20));
            timer->resume();
            while (started->load() == 0) std::this_thread::yield();
            for (int spin = round % 50 * 40; spin > 0; --spin) std::atomic_signal_fence(std::memory_order_seq_cst);
            std::thread([&] { timer->cancelAndWait(); }).join();
            *done = true;
            late += lateCalls->load();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // a stray handler would show by now
        EXPECT_EQ(late, 0);
    }
}

TEST(TimerSource, TicksOnASerialQueueRunAsThatQueuesWorkNeverBesideIt) {
    static const DispatchSpecificKey<int> key;
    DispatchQueue queue("vx.test.serialticks");
    queue.setSpecific(key, 7);
    int shared = 0;  // deliberately unsynchronised: the queue alone orders access
    std::atomic<int> ticks{0};
    std::atomic<bool> sawQueue{true};
    std::atomic<bool> syncRefused{false};
    auto timer = TimerSource::make(queue);
    timer->setEventHandler([&] {
        ++shared;
        if (DispatchQueue::currentSpecific(key) != 7) sawQueue = false;
        if (ticks.fetch_add(1) == 0) {
            try {
                queue.sync([] {});
            } catch (const std::logic_error&) {
                syncRefused = true;
            }
        }
    });
    timer->schedule(DispatchTime::now(), Interval::milliseconds(1));
    timer->resume();
    for (int i = 0; i < 200; ++i) queue.async([&] { ++shared; });
    ASSERT_TRUE(waitUntil([&] { return ticks.load() >= 5; }));
    timer->cancelAndWait();
    const int total = queue.sync([&] { return shared; });
    EXPECT_EQ(total, 200 + ticks.load());
    EXPECT_TRUE(sawQueue.load());
    EXPECT_TRUE(syncRefused.load());
}

TEST(TimerSource, ReschedulingReplacesThePlanAtOnce) {
    // The queue's worker waits for the far deadline (or, for a distant future, for nothing)
    // and must pick up the nearer one.
    for (const auto far : {DispatchTime::now() + Interval::seconds(3600), DispatchTime::distantFuture()}) {
        DispatchQueue queue("vx.test.replan");
        std::atomic<int> fires{0};
        auto timer = TimerSource::make(queue);
        timer->setEventHandler([&] { fires.fetch_add(1); });
        timer->schedule(far, Interval::milliseconds(1));
        timer->resume();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(fires.load(), 0);
        timer->schedule(DispatchTime::now() + Interval::milliseconds(5));
        EXPECT_TRUE(waitUntil([&] { return fires.load() == 1; }));
        // The new plan is a one-shot: the old repeat is gone with the old plan.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(fires.load(), 1);
    }
}

TEST(TimerSource, CancelFromInsideTheHandlerNeitherDeadlocksNorFiresAgain) {
    for (const bool wait : {false, true}) {
        SCOPED_TRACE(wait ? "cancelAndWait" : "cancel");
        DispatchQueue queue("vx.test.selfcancel");
        std::atomic<int> fires{0};
        std::shared_ptr<TimerSource> timer = TimerSource::make(queue);
        TimerSource* raw = timer.get();
        timer->setEventHandler([&fires, raw, wait] {
            fires.fetch_add(1);
            wait ? raw->cancelAndWait() : raw->cancel();
        });
        timer->schedule(DispatchTime::now(), Interval::milliseconds(2));
        timer->resume();
        ASSERT_TRUE(waitUntil([&] { return timer->isCancelled(); }));
        queue.sync([] {});
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(fires.load(), 1);
    }
}

TEST(TimerSource, OneShotTimerFiresOnceAndNothingFiresBeforeResume) {
    DispatchQueue queue("vx.test.oneshot");
    std::atomic<int> fires{0};
    auto timer = TimerSource::make(queue);
    timer->setEventHandler([&] { fires.fetch_add(1); });
    timer->schedule(DispatchTime::now() + Interval::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(fires.load(), 0);
    timer->resume();
    ASSERT_TRUE(waitUntil([&] { return fires.load() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(fires.load(), 1);
}

}  // namespace
}  // namespace vx::dispatch
