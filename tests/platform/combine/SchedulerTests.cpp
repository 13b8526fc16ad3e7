/*
 * Tests the virtual TestScheduler, the type-erased AnyScheduler, the inline ImmediateScheduler,
 * three schedulers that run work on real threads, and the time-based operators, which run on the
 * virtual clock through runScript. The virtual-clock tests are deterministic: nothing moves until
 * advance or run is called, and elapsedMs reads the clock in whole milliseconds from its start.
 * The live-scheduler tests cannot be stepped like that. When work lands on the main queue,
 * pumpUntil drives the test thread's run loop until it has run. When work lands on another thread,
 * waitUntil simply polls, and both give up after five seconds.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Recorder.hpp"
#include "combine/Combine.hpp"
#include "combine/Schedulers.hpp"
#include "dispatch/DispatchQueue.hpp"
#include "dispatch/RunLoop.hpp"

namespace vx::combine::testing {
namespace {

using dispatch::DispatchQueue;
using dispatch::DispatchTime;
using ms = std::chrono::milliseconds;

SchedulerStride millis(std::int64_t n) { return SchedulerStride::milliseconds(n); }

// Milliseconds since the test scheduler's start (uptime 1 ns).
std::int64_t elapsedMs(const TestScheduler& s) {
    // The clock starts at 1 ns, so that nanosecond is taken off before dividing and a fresh
    // scheduler reads 0. After advance(millis(5)) the uptime is 5'000'001 ns, and (5'000'001 - 1)
    // / 1'000'000 gives 5.
    return static_cast<std::int64_t>((s.now().dispatchTime.uptimeNanoseconds() - 1) / 1'000'000);
}

// Pumps the calling thread's run loop until `done` or a generous limit.
bool pumpUntil(const std::function<bool()>& done, ms limit = ms(5000)) {
    // Work queued for the main queue from other threads runs only while this loop is pumped. Each
    // runOnce waits at most 10 ms, so `done` is checked again often. A timeout returns false so
    // that the caller's ASSERT fails instead of hanging.
    auto loop = dispatch::RunLoop::current();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        loop->runOnce(DispatchTime::now() + dispatch::DispatchTimeInterval::milliseconds(10));
    }
    return true;
}

// Used when the work runs on threads other than the caller's, so this thread only sleeps in 1 ms
// steps and needs no run loop.
bool waitUntil(const std::function<bool()>& done, ms limit = ms(5000)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(ms(1));
    }
    return true;
}

// ---- TestScheduler ---------------------------------------------------------

TEST(TestScheduler, StartsAtOneNanosecondAndMovesOnlyWhenAdvanced) {
    TestScheduler scheduler;
    EXPECT_EQ(scheduler.now().dispatchTime.uptimeNanoseconds(), 1u);
    bool ran = false;
    // An action scheduled with no time is only queued; it runs at the next advance, and the check
    // below shows the clock is still at 1 ns.
    scheduler.schedule([&] { ran = true; });
    EXPECT_FALSE(ran) << "nothing runs inline";
    EXPECT_EQ(scheduler.now().dispatchTime.uptimeNanoseconds(), 1u);
    scheduler.advance();
    EXPECT_TRUE(ran);
    scheduler.advance(millis(5));
    EXPECT_EQ(elapsedMs(scheduler), 5);
    // Advancing to a time 3 ms before now must leave the clock at 5 ms.
    scheduler.advance(scheduler.now().advanced(millis(-3)));
    EXPECT_EQ(elapsedMs(scheduler), 5) << "never backwards";
}

TEST(TestScheduler, RunsInTimeOrderFirstInFirstOutAtEqualTimes) {
    TestScheduler scheduler;
    Log log;
    const auto start = scheduler.now();
    // c is queued first but is due later than a and b. Two actions due at the same time (a, then
    // b) must run in the order they were scheduled.
    scheduler.schedule(start.advanced(millis(20)), SchedulerStride::zero(), [&] { log.push_back("c@" + std::to_string(elapsedMs(scheduler))); });
    scheduler.schedule(start.advanced(millis(10)), SchedulerStride::zero(), [&] { log.push_back("a@" + std::to_string(elapsedMs(scheduler))); });
    // b runs at 10 ms and schedules d for 10 + 5 = 15 ms. That is inside the 15 ms advance, so d
    // must run before advance returns.
    scheduler.schedule(start.advanced(millis(10)), SchedulerStride::zero(), [&] {
        log.push_back("b@" + std::to_string(elapsedMs(scheduler)));
        // Scheduled during the advance and due within it: runs in it too.
        scheduler.schedule(scheduler.now().advanced(millis(5)), SchedulerStride::zero(),
                           [&] { log.push_back("d@" + std::to_string(elapsedMs(scheduler))); });
    });
    // The clock ends at the advance target of 15 ms, not at the time of the last action. The next
    // advance to 115 ms runs c at 20 ms.
    scheduler.advance(millis(15));
    EXPECT_EQ(log, (Log{"a@10", "b@10", "d@15"}));
    EXPECT_EQ(elapsedMs(scheduler), 15);
    scheduler.advance(millis(100));
    EXPECT_EQ(log, (Log{"a@10", "b@10", "d@15", "c@20"}));
    EXPECT_EQ(elapsedMs(scheduler), 115);
}

TEST(TestScheduler, RepeatingActionsRunUntilCancelled) {
    TestScheduler scheduler;
    std::vector<std::int64_t> ticks;
    // The first run is at 10 ms and then every 10 ms, so advancing to 35 ms gives ticks at 10, 20
    // and 30.
    auto handle = scheduler.schedule(scheduler.now().advanced(millis(10)), millis(10), SchedulerStride::zero(),
                                     [&] { ticks.push_back(elapsedMs(scheduler)); });
    scheduler.advance(millis(35));
    EXPECT_EQ(ticks, (std::vector<std::int64_t>{10, 20, 30}));
    handle.cancel();
    scheduler.advance(millis(100));
    EXPECT_EQ(ticks.size(), 3u);
    // run() has nothing left to do after the cancel, and scheduledCount shows the cancelled repeat
    // was removed from the queue.
    scheduler.run();
    EXPECT_EQ(scheduler.scheduledCount(), 0u);
}

TEST(TestScheduler, RunEndsWhenNothingIsLeftAndRefusesAnEndlessTimer) {
    TestScheduler scheduler;
    int runs = 0;
    scheduler.schedule(scheduler.now().advanced(SchedulerStride::seconds(3600)), SchedulerStride::zero(), [&] { ++runs; });
    // run() jumps the clock straight to the far action, which is 3600 s or 3'600'000 ms away.
    scheduler.run();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(elapsedMs(scheduler), 3600 * 1000);

    auto endless = scheduler.schedule(scheduler.now(), millis(1), SchedulerStride::zero(), [] {});
    // A repeat every 1 ms never empties the queue, so run with a bound of 1000 must throw
    // logic_error instead of looping forever.
    EXPECT_THROW(scheduler.run(1000), std::logic_error);
}

TEST(AnyScheduler, ForwardsEveryOperation) {
    TestScheduler test;
    AnyScheduler erased(test);
    EXPECT_EQ(erased.now(), test.now());
    EXPECT_EQ(erased.minimumTolerance(), SchedulerStride::zero());
    Log log;
    erased.schedule([&] { log.push_back("now"); });
    erased.schedule(test.now().advanced(millis(5)), SchedulerStride::zero(), [&] { log.push_back("after"); });
    auto handle = erased.schedule(test.now().advanced(millis(2)), millis(2), SchedulerStride::zero(),
                                  [&] { log.push_back("tick"); });
    // Over 5 ms, the immediate action runs first, ticks come at 2 ms and 4 ms, and "after" runs at
    // 5 ms. Each call reached the wrapped TestScheduler.
    test.advance(millis(5));
    EXPECT_EQ(log, (Log{"now", "tick", "tick", "after"}));
    EXPECT_EQ(erased.now(), test.now());
}

TEST(ImmediateScheduler, RunsEverythingInline) {
    ImmediateScheduler scheduler;
    int runs = 0;
    scheduler.schedule([&] { ++runs; });
    scheduler.schedule(scheduler.now().advanced(SchedulerStride::seconds(100)), SchedulerStride::zero(), [&] { ++runs; });
    // Both actions, including the one due in 100 s, must already have run when schedule returns,
    // without any clock being advanced.
    EXPECT_EQ(runs, 2);
}

// ---- live schedulers -------------------------------------------------------

TEST(DispatchQueueScheduler, RunsOnTheQueueInOrderAndStopsRepeatingWhenCancelled) {
    // Runs on a named queue; the check that order matches submission order depends on that queue
    // running its actions one after another.
    DispatchQueueScheduler scheduler(DispatchQueue("sched.test"));
    std::mutex mutex;
    std::vector<int> order;
    // Starts true and is cleared if any action runs on the calling thread.
    std::atomic<bool> offCaller{true};
    const auto caller = std::this_thread::get_id();
    for (int i = 0; i < 50; ++i)
        scheduler.schedule([&, i] {
            if (std::this_thread::get_id() == caller) offCaller = false;
            std::lock_guard lock(mutex);
            order.push_back(i);
        });
    std::atomic<int> delayed{0};
    scheduler.schedule(scheduler.now().advanced(millis(5)), SchedulerStride::zero(), [&] { ++delayed; });
    std::atomic<int> ticks{0};
    auto timer = scheduler.schedule(scheduler.now().advanced(millis(1)), millis(2), SchedulerStride::zero(), [&] { ++ticks; });
    ASSERT_TRUE(waitUntil([&] { return ticks.load() >= 3 && delayed.load() == 1; }));
    timer.cancel();
    // An empty sync block returns only after work queued before it has run, so a tick queued
    // before the cancel is counted in `stopped`.
    scheduler.queue().sync([] {}); // a tick already queued has run
    const int stopped = ticks.load();
    // 20 ms is about ten intervals of the timer, so any tick after the cancel would show up as a
    // change in the count.
    std::this_thread::sleep_for(ms(20));
    EXPECT_EQ(ticks.load(), stopped);
    std::lock_guard lock(mutex);
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
    EXPECT_TRUE(offCaller.load());
}

TEST(UIScheduler, RunsInlineOnTheMainThreadAndQueuesFromOthers) {
    auto scheduler = UIScheduler::shared();
    bool inlineRun = false;
    // The test body runs on the main thread, so this action must run before schedule returns.
    scheduler.schedule([&] { inlineRun = true; });
    EXPECT_TRUE(inlineRun) << "on the main thread an immediate action runs at once";

    std::atomic<bool> ranOnMain{false}, ran{false};
    // The join ensures the schedule call has returned before `ran` is checked. The action still
    // waits because nothing pumps the main queue until pumpUntil.
    std::thread([&] {
        scheduler.schedule([&] {
            ranOnMain = dispatch::DispatchQueue::isMain();
            ran = true;
        });
    }).join();
    EXPECT_FALSE(ran.load()) << "from another thread it waits for the main queue";
    ASSERT_TRUE(pumpUntil([&] { return ran.load(); }));
    EXPECT_TRUE(ranOnMain.load());

    bool delayed = false;
    // Even when due at once, an action given a time is queued on the main queue instead of running
    // inline.
    scheduler.schedule(scheduler.now(), SchedulerStride::zero(), [&] { delayed = true; });
    EXPECT_FALSE(delayed) << "delayed actions always go through the main queue";
    ASSERT_TRUE(pumpUntil([&] { return delayed; }));
}

TEST(RunLoopScheduler, RunsOnTheLoopThreadInOrder) {
    std::promise<std::shared_ptr<dispatch::RunLoop>> loopPromise;
    std::atomic<bool> stop{false};
    // The worker's own loop is handed back through the promise. The worker then pumps that loop in
    // 5 ms slices until `stop` is set.
    std::thread worker([&] {
        auto loop = dispatch::RunLoop::current();
        loopPromise.set_value(loop);
        while (!stop.load()) loop->runOnce(DispatchTime::now() + dispatch::DispatchTimeInterval::milliseconds(5));
    });
    auto loop = loopPromise.get_future().get();
    RunLoopScheduler scheduler(loop);
    std::mutex mutex;
    std::vector<int> order;
    std::atomic<bool> onLoop{true};
    for (int i = 0; i < 20; ++i)
        scheduler.schedule([&, i] {
            // Every action must run on the loop's thread and not on the test thread that scheduled
            // it.
            if (std::this_thread::get_id() != loop->thread()) onLoop = false;
            std::lock_guard lock(mutex);
            order.push_back(i);
        });
    std::atomic<int> ticks{0};
    // A repeat starting now with a 1 ms interval. At least two ticks show that it repeats on the
    // loop.
    auto timer = scheduler.schedule(scheduler.now(), millis(1), SchedulerStride::zero(), [&] { ++ticks; });
    EXPECT_TRUE(waitUntil([&] {
        std::lock_guard lock(mutex);
        return order.size() == 20 && ticks.load() >= 2;
    }));
    // Cancelled before the loop stops. After join the worker no longer writes `order`, so it can
    // be read below without the lock.
    timer.cancel();
    stop = true;
    worker.join();
    EXPECT_TRUE(onLoop.load());
    for (int i = 0; i < 20; ++i) EXPECT_EQ(order[i], i);
}

// ---- operators -------------------------------------------------------------

// One step of a timed script: at `atMs` send `value`, or finish when `finish`.
struct Step {
    std::int64_t atMs;
    int value;
    // When `finish` is set, `value` is ignored.
    bool finish = false;
};

// Runs `script` into a subject piped through `make(subject, scheduler)` and
// logs "ms:value" / "ms:finished" as delivered, by the virtual clock.
template <class Make>
Log runScript(const std::vector<Step>& script, Make make) {
    TestScheduler scheduler;
    PassthroughSubject<int> subject;
    const auto start = scheduler.now();
    Log log;
    // sinkTo takes the completion handler first and the value handler second. Both log the virtual
    // time at which they are called.
    auto handle = sinkTo(
        make(subject, scheduler), [&](Completion<Never>) { log.push_back(std::to_string(elapsedMs(scheduler)) + ":finished"); },
        [&](int v) { log.push_back(std::to_string(elapsedMs(scheduler)) + ":" + std::to_string(v)); });
    for (const Step& step : script) {
        // Each step advances to an absolute time from the start, so step times are milliseconds
        // since the start and must not go down. Work due by that time runs before the step is
        // sent.
        scheduler.advance(start.advanced(millis(step.atMs)));
        if (step.finish) subject.sendFinished();
        else subject.send(step.value);
    }
    // A final 10 s advance lets any delayed or debounced events run before the log is returned.
    scheduler.advance(SchedulerStride::seconds(10));
    return log;
}

struct TimedCase {
    const char* name;
    std::vector<Step> script;
    Log expected;
};

TEST(Debounce, PassesAValueOnceTheSourceIsQuietForTheDueTime) {
    // With a 10 ms due time, the burst at 0, 5 and 9 ms sends only 3, at 9 + 10 = 19 ms. When
    // values are exactly 10 ms apart, 1 is delivered at 10 ms before 2 is sent, because the
    // advance runs due work first.
    const TimedCase cases[] = {
        {"one value", {{0, 1}}, {"10:1"}},
        {"a burst keeps its last", {{0, 1}, {5, 2}, {9, 3}}, {"19:3"}},
        {"quiet gaps pass each", {{0, 1}, {20, 2}}, {"10:1", "30:2"}},
        {"exactly the due time apart", {{0, 1}, {10, 2}}, {"10:1", "20:2"}},
        {"finish flushes the waiting value", {{0, 1}, {5, 0, true}}, {"5:1", "5:finished"}},
        {"finish after the value went", {{0, 1}, {15, 0, true}}, {"10:1", "15:finished"}},
    };
    for (const auto& c : cases) {
        auto log = runScript(c.script, [](auto subject, auto scheduler) { return subject | debounce(millis(10), scheduler); });
        EXPECT_EQ(log, c.expected) << c.name;
    }
}

TEST(Throttle, PassesAtMostOneValuePerInterval) {
    struct Case {
        const char* name;
        bool latest;
        std::vector<Step> script;
        Log expected;
    };
    // The `latest` flag decides what a window sends. With true, the latest value is sent at the
    // window's end: 0, 3 and 6 ms give 1 at once and 3 at 10 ms. With false, later values in a
    // window are dropped, and a value sent at exactly 10 ms opens the next window.
    const Case cases[] = {
        {"first value at once", true, {{0, 1}}, {"0:1"}},
        {"latest of a window", true, {{0, 1}, {3, 2}, {6, 3}}, {"0:1", "10:3"}},
        {"first of a window, the rest dropped", false, {{0, 1}, {3, 2}, {6, 3}}, {"0:1"}},
        {"first once the interval is over", false, {{0, 1}, {9, 2}, {10, 3}, {11, 4}}, {"0:1", "10:3"}},
        {"finish with the rest dropped", false, {{0, 1}, {3, 2}, {4, 0, true}}, {"0:1", "4:finished"}},
        {"after a quiet interval at once", true, {{0, 1}, {15, 2}}, {"0:1", "15:2"}},
        {"windows follow each other", false, {{0, 1}, {3, 2}, {12, 3}, {14, 4}}, {"0:1", "12:3"}},
        {"latest windows follow each other", true, {{0, 1}, {3, 2}, {12, 3}, {14, 4}}, {"0:1", "10:2", "20:4"}},
        {"finish waits for the window's value", true, {{0, 1}, {3, 2}, {4, 0, true}}, {"0:1", "10:2", "10:finished"}},
        {"finish with nothing waiting", true, {{0, 1}, {4, 0, true}}, {"0:1", "4:finished"}},
    };
    for (const auto& c : cases) {
        auto log = runScript(c.script, [&](auto subject, auto scheduler) {
            return subject | throttle(millis(10), scheduler, c.latest);
        });
        EXPECT_EQ(log, c.expected) << c.name;
    }
}

TEST(Delay, ShiftsEveryEventByTheInterval) {
    // Every event, including the finish, arrives 10 ms later. Events sent at the same instant keep
    // their order.
    const TimedCase cases[] = {
        {"values and finish", {{0, 1}, {3, 2}, {5, 0, true}}, {"10:1", "13:2", "15:finished"}},
        {"same instant keeps order", {{0, 1}, {0, 2}, {0, 3}}, {"10:1", "10:2", "10:3"}},
    };
    for (const auto& c : cases) {
        auto log = runScript(c.script, [](auto subject, auto scheduler) { return subject | delay(millis(10), scheduler); });
        EXPECT_EQ(log, c.expected) << c.name;
    }
}

TEST(ReceiveOn, DeliversThroughTheSchedulerAndKeepsDemand) {
    TestScheduler scheduler;
    PassthroughSubject<int> subject;
    auto log = std::make_shared<SharedLog>();
    // The recorder asks for two values up front and for nothing more per value.
    auto recorder = std::make_shared<Recorder<int, Never>>(log, Script{Demand::max(2), Demand::none(), -1});
    (probed(subject, log) | receiveOn(scheduler)).subscribe(recorder);
    // The subscription and the demand reach upstream right away; only deliveries go through the
    // scheduler.
    EXPECT_EQ(log->entries(), (Log{"sub", "up req max(2)"})) << "subscription and demand are not moved";
    subject.send(1);
    subject.send(2);
    // After the demand of two is used up, the subject drops the third value, so the recorder never
    // sees it.
    subject.send(3); // beyond demand: the subject drops it
    EXPECT_EQ(log->entries().size(), 2u) << "nothing before the scheduler runs";
    scheduler.advance();
    subject.sendFinished();
    // The finish also goes through the scheduler, so it appears only after this advance.
    scheduler.advance();
    EXPECT_EQ(log->entries(), (Log{"sub", "up req max(2)", "1", "2", "finished"}));
}

TEST(ReceiveOn, CancelDropsWhatIsWaiting) {
    TestScheduler scheduler;
    PassthroughSubject<int> subject;
    std::vector<int> got;
    auto handle = subject | receiveOn(scheduler) | sink([&](int v) { got.push_back(v); });
    subject.send(1);
    scheduler.advance();
    subject.send(2);
    // 2 is waiting in the scheduler at the cancel, and it must never arrive. The second cancel
    // must have no effect, and the subject must be left with no subscribers.
    handle.cancel();
    handle.cancel();
    scheduler.advance();
    EXPECT_EQ(got, (std::vector<int>{1}));
    EXPECT_EQ(subject.subscriberCount(), 0u);
}

TEST(ReceiveOn, KeepsOrderAndNeverOverlapsOnAConcurrentQueue) {
    DispatchQueueScheduler global(DispatchQueue::global(dispatch::QoS::userInitiated));
    PassthroughSubject<int> subject;
    std::mutex mutex;
    std::vector<int> got;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false}, onCaller{false};
    std::atomic<bool> finished{false};
    const auto caller = std::this_thread::get_id();
    auto handle = sinkTo(subject | receiveOn(global), [&](Completion<Never>) { finished = true; }, [&](int v) {
        // `inside` counts handlers running at once. Any value above 1 means two deliveries
        // overlapped on the concurrent global queue.
        if (++inside > 1) overlapped = true;
        if (std::this_thread::get_id() == caller) onCaller = true;
        {
            std::lock_guard lock(mutex);
            got.push_back(v);
        }
        --inside;
    });
    constexpr int n = 2000;
    for (int i = 0; i < n; ++i) subject.send(i);
    subject.sendFinished();
    ASSERT_TRUE(waitUntil([&] { return finished.load(); }));
    EXPECT_FALSE(overlapped.load());
    EXPECT_FALSE(onCaller.load());
    std::lock_guard lock(mutex);
    ASSERT_EQ(got.size(), static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) ASSERT_EQ(got[i], i);
}

TEST(ReceiveOn, UISchedulerDeliversInlineOnMainAndLaterFromOtherThreads) {
    PassthroughSubject<int> subject;
    std::vector<int> got;
    std::atomic<bool> allOnMain{true};
    auto handle = subject | receiveOn(UIScheduler::shared()) | sink([&](int v) {
                      if (!DispatchQueue::isMain()) allOnMain = false;
                      got.push_back(v);
                  });
    subject.send(1);
    // Sent on the main thread, so the value is delivered before send returns.
    EXPECT_EQ(got, (std::vector<int>{1})) << "sent on the main thread: delivered before send returns";
    std::thread([&] { subject.send(2); }).join();
    EXPECT_EQ(got.size(), 1u) << "sent from another thread: not yet";
    ASSERT_TRUE(pumpUntil([&] { return got.size() == 2; }));
    EXPECT_EQ(got, (std::vector<int>{1, 2}));
    EXPECT_TRUE(allOnMain.load());
}

TEST(TimerPublisher, TicksWhileConnectedAndAutoconnectsWithTheFirstSubscriber) {
    TestScheduler scheduler;
    auto timer = timerPublisher(millis(10), scheduler);
    std::vector<std::int64_t> ticks;
    auto record = [&](SchedulerTime t) {
        ticks.push_back(static_cast<std::int64_t>((t.dispatchTime.uptimeNanoseconds() - 1) / 1'000'000));
    };
    auto sub = timer | sink(record);
    // Before connect the timer publisher sends nothing, even though a subscriber is attached.
    scheduler.advance(millis(30));
    EXPECT_TRUE(ticks.empty()) << "not connected";
    auto connection = timer.connect();
    // The second connect shares the first timer. Connected at 30 ms, the timer ticks at 40 and 50
    // ms during the 25 ms advance, not twice per tick.
    auto again = timer.connect();
    scheduler.advance(millis(25));
    EXPECT_EQ(ticks, (std::vector<std::int64_t>{40, 50})) << "one timer for both connects";
    connection.cancel();
    scheduler.advance(millis(50));
    EXPECT_EQ(ticks.size(), 2u);
    sub.cancel();
    again.cancel();

    ticks.clear();
    // The clock now reads 30 + 25 + 50 = 105 ms, so the first ticks are at 115, 125 and 135 ms.
    // prefix(3) then completes, the only subscriber leaves, and that stops the timer, so run()
    // finds the queue empty.
    auto autoTimer = timerPublisher(millis(10), scheduler) | autoconnect();
    auto first = autoTimer | prefix(3) | sink(record);
    scheduler.run(); // ends: the last subscriber leaving stops the timer
    EXPECT_EQ(ticks, (std::vector<std::int64_t>{115, 125, 135}));
    EXPECT_EQ(scheduler.scheduledCount(), 0u);
}

} // namespace
} // namespace vx::combine::testing
