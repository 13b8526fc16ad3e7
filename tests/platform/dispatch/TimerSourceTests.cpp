#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "TestSupport.hpp"
#include "dispatch/DispatchQueue.hpp"
#include "dispatch/TimerSource.hpp"

namespace vx::dispatch {
namespace {

using testing::waitUntil;
using Interval = DispatchTimeInterval;

TEST(TimerSource, ThirtyMillisecondTimerFiresAboutThirtyThreeTimesASecond) {
    DispatchQueue queue("vx.test.timer");
    std::atomic<int> fires{0};
    auto timer = TimerSource::make(queue);
    timer->setEventHandler([&] { fires.fetch_add(1); });
    const auto start = DispatchTime::now();
    timer->schedule(start + Interval::milliseconds(30), Interval::milliseconds(30), Interval::nanoseconds(0));
    timer->resume();
    std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::seconds(1));
    timer->cancelAndWait();
    const int count = fires.load();
    // 33 ticks fall in the second; allow for a loaded machine, never for a burst.
    EXPECT_GE(count, 28);
    EXPECT_LE(count, 34);
}

TEST(TimerSource, TicksMissedWhileTheQueueWasBlockedFireOnce) {
    DispatchQueue queue("vx.test.coalesce");
    std::mutex mutex;
    std::vector<std::uint64_t> fireTimes;
    auto timer = TimerSource::make(queue);
    timer->setEventHandler([&] {
        std::lock_guard lock(mutex);
        fireTimes.push_back(DispatchTime::now().uptimeNanoseconds());
    });
    std::atomic<std::uint64_t> blockEnd{0};
    queue.async([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        blockEnd = DispatchTime::now().uptimeNanoseconds();
    });
    timer->schedule(DispatchTime::now() + Interval::milliseconds(30), Interval::milliseconds(30));
    timer->resume();
    ASSERT_TRUE(waitUntil([&] { return blockEnd.load() != 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    timer->cancelAndWait();

    std::lock_guard lock(mutex);
    int burst = 0;
    for (auto t : fireTimes) {
        EXPECT_GE(t, blockEnd.load());  // the queue is serial: nothing ran while it was blocked
        if (t - blockEnd.load() < 5'000'000) ++burst;
    }
    // Six ticks fell due during the block: one run for all of them, not six. A
    // regular tick may fall in the same few milliseconds, hence at most two.
    EXPECT_GE(burst, 1);
    EXPECT_LE(burst, 2);
    EXPECT_LE(fireTimes.size(), 7u);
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
