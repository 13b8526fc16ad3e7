/*
 * Tests DispatchQueue: private serial queues, the shared concurrent global queue for each QoS, and
 * the main queue, whose items run only while the main thread's RunLoop runs. They check ordering
 * and exclusion, idleness and waiting, delayed work, sync results and exceptions, sync calls
 * refused with std::logic_error because they would deadlock, and per-queue specific values. The
 * tests run on the main thread, so anything posted to the main queue needs runCurrentLoopUntil or
 * RunLoop::run to turn the loop, while work on other queues is awaited with waitUntil.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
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

TEST(DispatchQueue, SerialQueueRunsItemsInOrderOneAtATime) {
    DispatchQueue queue("vx.test.serial");
    std::vector<int> seen;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    // Many items per producer make interleaving between the two threads, and any overlap, likely
    // to show up.
    constexpr int kCount = 2000;
    // Posted from two threads: each thread's items keep their order.
    std::thread other([&] {
        // Negative values -1, -2, ... mark the other thread's items, so each producer's sequence
        // can be checked on its own.
        for (int i = 0; i < kCount; ++i) queue.async([&, i] { seen.push_back(-i - 1); });
    });
    for (int i = 0; i < kCount; ++i) {
        queue.async([&, i] {
            // inside counts items currently running; a nonzero value before the increment means
            // two items ran at once. seen is pushed to without a lock, which is only sound because
            // the queue never overlaps items.
            if (inside.fetch_add(1) != 0) overlapped = true;
            seen.push_back(i);
            inside.fetch_sub(1);
        });
    }
    other.join();
    // The other producer is joined first, so every item is queued; an empty sync on a serial queue
    // returns only after all of them have run.
    queue.sync([] {});
    ASSERT_EQ(seen.size(), 2u * kCount);
    // Expected next value per producer: 0, 1, 2, ... and -1, -2, ...; e.g. seen 0, -1, 1, -2
    // passes, but 1, 0 fails at the first element.
    int nextOwn = 0, nextOther = -1;
    for (int v : seen) {
        if (v >= 0) {
            EXPECT_EQ(v, nextOwn++);
        } else {
            EXPECT_EQ(v, nextOther--);
        }
    }
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(queue.label(), "vx.test.serial");
    EXPECT_TRUE(queue.isSerial());
}

TEST(DispatchQueue, IdleAndWaitingForQueuedWork) {
    using Clock = std::chrono::steady_clock;
    DispatchQueue queue("vx.test.idle");
    EXPECT_TRUE(queue.isIdle());
    std::promise<void> release;
    // The item blocks on the shared future until release is set, holding the queue busy for as
    // long as the test wants.
    queue.async([held = release.get_future().share()] { held.wait(); });
    EXPECT_FALSE(queue.isIdle());
    // The 20 ms deadline passes while the item is still held, so waitUntilDone reports false.
    EXPECT_FALSE(queue.waitUntilDone(Clock::now() + std::chrono::milliseconds(20))) << "the held item has not run";
    release.set_value();
    EXPECT_TRUE(queue.waitUntilDone(Clock::now() + std::chrono::seconds(20)));
    EXPECT_TRUE(waitUntil([&] { return queue.isIdle(); }));
    // From the queue's own work it cannot wait for itself.
    EXPECT_FALSE(queue.sync([&] { return queue.waitUntilDone(Clock::now() + std::chrono::seconds(20)); }));
}

TEST(DispatchQueue, WorkQueuedBeforeTheLastHandleGoesStillRuns) {
    std::atomic<int> ran{0};
    {
        DispatchQueue queue("vx.test.released");
        // Fifty items are queued, then the only handle is destroyed at the end of the block.
        for (int i = 0; i < 50; ++i) queue.async([&] { ran.fetch_add(1); });
    }
    EXPECT_TRUE(waitUntil([&] { return ran.load() == 50; }));
}

TEST(DispatchQueue, TwoGlobalItemsOverlap) {
    std::atomic<int> started{0};
    std::atomic<int> sawOther{0};
    std::atomic<int> finished{0};
    auto item = [&] {
        started.fetch_add(1);
        // Each item waits for the other to start: only possible if they overlap.
        if (waitUntil([&] { return started.load() == 2; }, std::chrono::seconds(5))) sawOther.fetch_add(1);
        finished.fetch_add(1);
    };
    DispatchQueue::global(QoS::userInitiated).async(item);
    DispatchQueue::global(QoS::userInitiated).async(item);
    // 10 s exceeds the items' 5 s limit, so both finish even when they do not overlap, and the
    // failure shows up in sawOther.
    ASSERT_TRUE(waitUntil([&] { return finished.load() == 2; }, std::chrono::seconds(10)));
    EXPECT_EQ(sawOther.load(), 2);
}

TEST(DispatchQueue, GlobalQueuesAreSharedPerClass) {
    // global hands out equal handles for the same QoS and different ones for different QoS values.
    EXPECT_EQ(DispatchQueue::global(QoS::utility), DispatchQueue::global(QoS::utility));
    EXPECT_FALSE(DispatchQueue::global(QoS::utility) == DispatchQueue::global(QoS::background));
    EXPECT_FALSE(DispatchQueue::global().isSerial());
    EXPECT_EQ(DispatchQueue::global().qos(), QoS::default_);
    EXPECT_TRUE(DispatchQueue::main().isMainQueue());
    EXPECT_EQ(DispatchQueue::main(), DispatchQueue::main());
}

TEST(DispatchQueue, MainQueueWorkRunsOnlyWhileTheMainRunLoopRuns) {
    std::atomic<bool> ran{false};
    std::atomic<bool> onMainThread{false};
    std::atomic<bool> sawMainQueue{false};
    // Posted from another thread and joined, so the item is certainly queued before the main
    // thread checks ran.
    std::thread([&] {
        DispatchQueue::main().async([&] {
            onMainThread = isMainThread();
            sawMainQueue = DispatchQueue::isMain();
            ran = true;
        });
    }).join();
    // Gives any runner other than the main loop 50 ms to run the item wrongly.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(ran.load());  // nobody ran the main loop yet
    ASSERT_TRUE(runCurrentLoopUntil([&] { return ran.load(); }));
    EXPECT_TRUE(onMainThread.load());
    EXPECT_TRUE(sawMainQueue.load());
}

TEST(DispatchQueue, MainQueueItemsRunInOrderAndRunStopsOnRequest) {
    std::vector<int> seen;
    for (int i = 0; i < 100; ++i) DispatchQueue::main().async([&, i] { seen.push_back(i); });
    // Queued after the 100 items, so in FIFO order the stop runs last and run returns only once
    // all of them have run.
    DispatchQueue::main().async([] { RunLoop::main()->stop(); });
    RunLoop::main()->run();
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[i], i);
}

TEST(DispatchQueue, AsyncAfterWaitsForItsDeadline) {
    DispatchQueue queue("vx.test.after");
    const auto start = DispatchTime::now();
    std::atomic<std::uint64_t> ranAt{0};
    queue.asyncAfter(DispatchTimeInterval::milliseconds(40), [&] { ranAt = DispatchTime::now().uptimeNanoseconds(); });
    std::atomic<bool> mainRan{false};
    // An absolute deadline built from start, as opposed to the relative interval above.
    DispatchQueue::main().asyncAfter(start + 0.02, [&] { mainRan = true; });
    // The main item needs the loop to turn; the private queue's item runs without it, and both
    // must finish.
    ASSERT_TRUE(runCurrentLoopUntil([&] { return mainRan.load() && ranAt.load() != 0; }));
    // 40'000'000 ns is the 40 ms interval, measured from the same start.
    EXPECT_GE(ranAt.load() - start.uptimeNanoseconds(), 40'000'000u);
    // A deadline already passed runs as plain async.
    std::atomic<bool> late{false};
    queue.asyncAfter(DispatchTime(1), [&] { late = true; });
    EXPECT_TRUE(waitUntil([&] { return late.load(); }));
}

TEST(DispatchQueue, SyncReturnsTheResultAndPassesExceptionsOn) {
    DispatchQueue queue("vx.test.sync");
    // sync hands back the closure's return value to the caller.
    EXPECT_EQ(queue.sync([] { return 41 + 1; }), 42);
    // An exception thrown inside the item is rethrown to the sync caller.
    EXPECT_THROW(queue.sync([]() -> int { throw std::runtime_error("boom"); }), std::runtime_error);
    EXPECT_EQ(DispatchQueue::global().sync([] { return std::string("inline"); }), "inline");
    // From a background thread, sync onto main waits for the main loop.
    std::atomic<int> got{0};
    // The worker blocks in sync until the main thread turns its loop; t is joined only after the
    // loop has run the item, otherwise join would wait forever.
    std::thread t([&] { got = DispatchQueue::main().sync([] { return isMainThread() ? 7 : -1; }); });
    EXPECT_TRUE(runCurrentLoopUntil([&] { return got.load() != 0; }));
    t.join();
    EXPECT_EQ(got.load(), 7);
}

TEST(DispatchQueue, SyncOntoTheQueueAlreadyOnThrowsInsteadOfDeadlocking) {
    DispatchQueue a("vx.test.a");
    DispatchQueue b("vx.test.b");
    struct Case {
        const char* name;
        std::function<void()> attempt;  // runs `sync` from a place that must refuse it
    };
    // Each attempt would wait on a queue that cannot proceed because the waiting code already
    // occupies it; the main thread outside queue work counts as the main queue.
    const std::vector<Case> cases = {
        {"serial onto itself", [&] { a.sync([&] { a.sync([] {}); }); }},
        {"through another queue back onto the first", [&] { a.sync([&] { b.sync([&] { a.sync([] {}); }); }); }},
        {"main onto main from the main thread", [] { DispatchQueue::main().sync([] {}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(c.attempt(), std::logic_error);
    }

    // From an async item (no caller waits), onto its own queue.
    std::atomic<int> outcome{0};
    // Even with no caller waiting on the item, the item itself holds the serial queue, so sync
    // onto it is refused.
    a.async([&] {
        try {
            a.sync([] {});
            outcome = 1;
        } catch (const std::logic_error&) {
            outcome = 2;
        }
    });
    ASSERT_TRUE(waitUntil([&] { return outcome.load() != 0; }));
    EXPECT_EQ(outcome.load(), 2);

    // From inside a main-queue item.
    std::atomic<int> mainOutcome{0};
    DispatchQueue::main().async([&] {
        try {
            DispatchQueue::main().sync([] {});
            mainOutcome = 1;
        } catch (const std::logic_error&) {
            mainOutcome = 2;
        }
    });
    ASSERT_TRUE(runCurrentLoopUntil([&] { return mainOutcome.load() != 0; }));
    EXPECT_EQ(mainOutcome.load(), 2);

    // Nested sync onto a different queue is fine.
    EXPECT_EQ(a.sync([&] { return b.sync([] { return 3; }); }), 3);
}

TEST(DispatchQueue, SpecificValuesBelongToTheQueueTheCodeRunsOn) {
    // Keys of two value types; a key with no value set on a queue yields std::nullopt.
    static DispatchSpecificKey<int> key;
    static DispatchSpecificKey<std::string> other;
    DispatchQueue queue("vx.test.specific");
    queue.setSpecific(key, 5);
    DispatchQueue::main().setSpecific(key, 9);
    EXPECT_EQ(queue.getSpecific(key), 5);
    EXPECT_EQ(queue.getSpecific(other), std::nullopt);
    // currentSpecific reads the value of the queue now running the code, here 5, not the main
    // queue's 9.
    EXPECT_EQ(queue.sync([] { return DispatchQueue::currentSpecific(key); }), 5);
    EXPECT_FALSE(queue.sync([] { return DispatchQueue::isMain(); }));
    // The main thread outside queue work counts as the main queue.
    EXPECT_EQ(DispatchQueue::currentSpecific(key), 9);
    EXPECT_TRUE(DispatchQueue::isMain());
    // Starts as -1 so the check proves the thread actually stored nullopt.
    std::optional<int> fromThread = -1;
    // A plain thread runs no queue and is not the main thread, so it sees no value.
    std::thread([&] { fromThread = DispatchQueue::currentSpecific(key); }).join();
    EXPECT_EQ(fromThread, std::nullopt);
    // Setting std::nullopt clears a value; main's 9 is cleared too so later tests do not inherit
    // it.
    queue.setSpecific<int>(key, std::nullopt);
    EXPECT_EQ(queue.getSpecific(key), std::nullopt);
    DispatchQueue::main().setSpecific<int>(key, std::nullopt);
}

}  // namespace
}  // namespace vx::dispatch
