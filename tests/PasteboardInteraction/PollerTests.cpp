#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "PasteboardInteraction/LegacyPasteboardPoller.hpp"
#include "PollerTestSupport.hpp"
#include "combine/AnyCancellable.hpp"
#include "combine/Sink.hpp"
#include "dispatch/DispatchQueue.hpp"
#include "dispatch/DispatchTime.hpp"
#include "dispatch/RunLoop.hpp"
#include "dispatch/Runtime.hpp"
#include "pasteboard/MemoryPasteboard.hpp"
#include "support/concurrency/ThreadCpu.hpp"
#include "workspace/MemoryWorkspace.hpp"
#include "workspace/ProcessActivity.hpp"

namespace {

using namespace std::chrono_literals;
using vx::LegacyPasteboardPoller;
using vx::PasteboardChangeCount;
using vx::RunningApplication;
using vx::PasteboardExtractor::Extracted;
using vx::dispatch::DispatchQueue;
using vx::dispatch::DispatchTimeInterval;
using vx::pasteboard::MemoryPasteboard;
using vx::pasteboard::Type;
using vx::test::CountingPasteboard;
using vx::test::ExtractionCollector;
using vx::test::RecordingFilter;
using vx::desktop::MemoryWorkspace;
using vx::desktop::RecordingProcessActivity;
using Case = Extracted::Case;

const RunningApplication editor{4321, 77, "org.gnome.TextEditor"};
const RunningApplication terminal{999, 12, "org.gnome.Terminal"};

// One poller with in-memory surroundings; delivery on a serial queue unless told otherwise.
struct Harness {
    std::shared_ptr<CountingPasteboard> pasteboard;
    std::shared_ptr<MemoryWorkspace> workspace = std::make_shared<MemoryWorkspace>(editor);
    std::shared_ptr<RecordingFilter> filter = std::make_shared<RecordingFilter>(true);
    std::shared_ptr<RecordingProcessActivity> activity = std::make_shared<RecordingProcessActivity>();
    DispatchQueue observation{"test.poller.observation"};
    DispatchQueue delivery{"test.poller.delivery"};
    std::shared_ptr<LegacyPasteboardPoller> poller;
    ExtractionCollector collected;

    // `notifies`: the pasteboard tells of changes, so the poller's timer stops while it is idle.
    explicit Harness(std::int64_t initialCount = 0, std::optional<PasteboardChangeCount> start = std::nullopt,
                     bool notifies = false)
        : pasteboard(std::make_shared<CountingPasteboard>(initialCount, notifies)),
          poller(LegacyPasteboardPoller::make(start, pasteboard, activity)) {}

    // Subscriptions end before the harness; a delivery that was under way when they ended
    // must not outlive the collector.
    ~Harness() {
        if (!delivery.isMainQueue()) delivery.sync([] {});
    }

    LegacyPasteboardPoller::ExtractionPublisher publisher(DispatchTimeInterval interval = DispatchTimeInterval::milliseconds(5)) {
        return poller->makeExtractionPublisher(interval, filter, pasteboard, workspace, [] { return 42.0; }, observation,
                                               delivery);
    }

    vx::combine::AnyCancellable subscribe(const LegacyPasteboardPoller::ExtractionPublisher& publisher) {
        return vx::combine::sinkTo(
            publisher, [](auto) { ADD_FAILURE() << "the extraction stream never completes"; },
            [this](Extracted extracted) { collected.add(std::move(extracted)); });
    }

    // Waits until `ticks` more polls have run after this call.
    void waitForTicks(std::size_t ticks) {
        const std::size_t target = pasteboard->changeCountReads() + ticks;
        ASSERT_TRUE(pasteboard->waitForChangeCountReads(target));
        // Extractions queued by those ticks have been delivered once the delivery queue is idle.
        delivery.sync([] {});
    }

    // Waits until the only subscription has looked at the pasteboard as it is now and what it saw
    // has been delivered. A notifying pasteboard keeps the poller's waiter only once a tick has read
    // the current count (a waiter for an older count runs at once); a polled one is read 5 times more.
    void waitUntilIdle() {
        if (!pasteboard->notifiesChanges()) return waitForTicks(5);
        ASSERT_TRUE(CountingPasteboard::waitUntil([this] { return pasteboard->memory.changeWaiterCount() == 1; }));
        delivery.sync([] {});
    }
};

// The poller's behaviour is the same whether its timer runs all the time or sleeps while idle.
constexpr bool pollingModes[] = {false, true};

const char* modeName(bool notifies) { return notifies ? "notifying pasteboard" : "polled pasteboard"; }

TEST(PollerTests, ExistingContentsAreNeverReported) {
    for (const bool notifies : pollingModes) {
        SCOPED_TRACE(modeName(notifies));
        Harness h(5, std::nullopt, notifies);
        h.pasteboard->memory.copyText("already there");
        auto subscription = h.subscribe(h.publisher());
        h.waitUntilIdle();
        EXPECT_EQ(h.collected.size(), 0u);

        const auto count = h.pasteboard->memory.copyText("fresh");
        ASSERT_TRUE(h.collected.waitForCount(1));
        const auto values = h.collected.values();
        ASSERT_EQ(values[0].tag(), Case::success);
        EXPECT_EQ(values[0].item()->value, "fresh");
        EXPECT_EQ(values[0].item()->pasteboardChangeCount, PasteboardChangeCount(count));
        EXPECT_EQ(values[0].item()->application, editor);
        EXPECT_EQ(values[0].item()->time, 42.0);
    }
}

TEST(PollerTests, AStartCountBelowThePasteboardsReportsAtTheFirstTick) {
    for (const bool notifies : pollingModes) {
        SCOPED_TRACE(modeName(notifies));
        Harness h(0, PasteboardChangeCount(3), notifies);
        h.pasteboard->memory.setChangeCount(4);
        const auto count = h.pasteboard->memory.copyText("copied before the helper started");
        // The next tick would come in a minute, so only the first one can report it.
        auto subscription = h.subscribe(h.publisher(DispatchTimeInterval::seconds(60)));
        ASSERT_TRUE(h.collected.waitForCount(1));
        EXPECT_EQ(h.collected.values()[0].item()->pasteboardChangeCount, PasteboardChangeCount(count));
        EXPECT_EQ(h.poller->changeCount(), PasteboardChangeCount(3));  // the poller never moves it
    }
}

TEST(PollerTests, AStartCountAtThePasteboardsReportsNothing) {
    for (const bool notifies : pollingModes) {
        SCOPED_TRACE(modeName(notifies));
        Harness h(0, PasteboardChangeCount(7), notifies);
        h.pasteboard->memory.setChangeCount(6);
        h.pasteboard->memory.copyText("seen already");
        auto subscription = h.subscribe(h.publisher());
        h.waitUntilIdle();
        EXPECT_EQ(h.collected.size(), 0u);
    }
}

TEST(PollerTests, SeveralCopiesBetweenTicksGiveOneExtractionWithTheLatestCount) {
    for (const bool notifies : pollingModes) {
        SCOPED_TRACE(modeName(notifies));
        Harness h(0, std::nullopt, notifies);
        auto subscription = h.subscribe(h.publisher());
        h.waitUntilIdle();

        // Hold the observation queue so the copies all land before the next tick.
        std::mutex mutex;
        std::condition_variable released;
        bool go = false;
        h.observation.async([&] {
            std::unique_lock lock(mutex);
            released.wait(lock, [&] { return go; });
        });
        h.pasteboard->memory.copyText("one");
        h.pasteboard->memory.copyText("two");
        const auto last = h.pasteboard->memory.copyText("three");
        {
            std::lock_guard lock(mutex);
            go = true;
        }
        released.notify_all();

        ASSERT_TRUE(h.collected.waitForCount(1));
        h.waitUntilIdle();
        const auto values = h.collected.values();
        ASSERT_EQ(values.size(), 1u);
        EXPECT_EQ(values[0].item()->value, "three");
        EXPECT_EQ(values[0].item()->pasteboardChangeCount, PasteboardChangeCount(last));
        // The frontmost application is read only when the count grew.
        EXPECT_EQ(h.workspace->frontmostApplicationReadCount(), 1u);
    }
}

TEST(PollerTests, EachExtractionCarriesTheApplicationOfItsOwnTick) {
    for (const bool notifies : pollingModes) {
        SCOPED_TRACE(modeName(notifies));
        Harness h(0, std::nullopt, notifies);
        auto subscription = h.subscribe(h.publisher());
        h.waitUntilIdle();
        const auto first = h.pasteboard->memory.copyText("from the editor");
        ASSERT_TRUE(h.collected.waitForCount(1));
        h.workspace->setFrontmostApplication(terminal);
        const auto second = h.pasteboard->memory.copyText("from the terminal");
        ASSERT_TRUE(h.collected.waitForCount(2));
        h.workspace->setFrontmostApplication(std::nullopt);
        const auto third = h.pasteboard->memory.copyText("from nowhere");
        ASSERT_TRUE(h.collected.waitForCount(3));

        const auto values = h.collected.values();
        EXPECT_EQ(values[0].item()->application, editor);
        EXPECT_EQ(values[0].item()->pasteboardChangeCount, PasteboardChangeCount(first));
        EXPECT_EQ(values[1].item()->application, terminal);
        EXPECT_EQ(values[1].item()->pasteboardChangeCount, PasteboardChangeCount(second));
        EXPECT_EQ(values[2], Extracted::noFrontMostApplication(PasteboardChangeCount(third)));
    }
}

TEST(PollerTests, AFallingCountIsIgnoredUntilItPassesTheLastSeen) {
    for (const bool notifies : pollingModes) {
        SCOPED_TRACE(modeName(notifies));
        Harness h(10, std::nullopt, notifies);
        auto subscription = h.subscribe(h.publisher());
        h.waitUntilIdle();

        // The pasteboard service restarted and counts from low again.
        h.pasteboard->memory.setChangeCount(5);
        h.pasteboard->memory.copyText("after the restart");  // 6
        h.waitUntilIdle();
        h.pasteboard->memory.setChangeCount(9);
        h.pasteboard->memory.copyText("equal to the last seen");  // 10
        h.waitUntilIdle();
        EXPECT_EQ(h.collected.size(), 0u);

        h.pasteboard->memory.copyText("past it");  // 11
        ASSERT_TRUE(h.collected.waitForCount(1));
        const auto values = h.collected.values();
        EXPECT_EQ(values[0].item()->value, "past it");
        EXPECT_EQ(values[0].item()->pasteboardChangeCount, PasteboardChangeCount(11));
    }
}

TEST(PollerTests, ANotifyingPasteboardIsNotPolledWhileIdle) {
    Harness h(0, std::nullopt, true);
    auto subscription = h.subscribe(h.publisher(DispatchTimeInterval::milliseconds(2)));
    h.waitUntilIdle();
    // The setup's read and the first tick's; then the timer sleeps through 50 intervals.
    EXPECT_EQ(h.pasteboard->changeCountReads(), 2u);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(h.pasteboard->changeCountReads(), 2u);

    const auto count = h.pasteboard->memory.copyText("wakes it");
    ASSERT_TRUE(h.collected.waitForCount(1));
    EXPECT_EQ(h.collected.values()[0].item()->pasteboardChangeCount, PasteboardChangeCount(count));
    h.waitUntilIdle();
    // Asleep again once a tick has found nothing new.
    const auto reads = h.pasteboard->changeCountReads();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(h.pasteboard->changeCountReads(), reads);
}

// A copy half-way between two ticks of a fresh subscription's grid, after a long idle, and the read
// that saw it, with the CPU time (used or waited for) of the two threads that bring that tick about.
struct IdleCopy {
    using Clock = std::chrono::steady_clock;
    std::chrono::nanoseconds period{0};
    Clock::time_point before{};  // the grid starts in [before, after]
    Clock::time_point after{};
    Clock::time_point copiedAt{};
    Clock::time_point seenAt{};
    // The copying thread, while it copies: it is told of the change and plans the tick.
    std::chrono::nanoseconds copying{0};
    // The observation queue's thread, which sleeps until the tick and reads: from the copy to the read,
    // and from its last look before the first tick after the copy could fall due to the read.
    std::chrono::nanoseconds sinceCopy{0};
    std::chrono::nanoseconds sinceTickDue{0};

    std::chrono::nanoseconds unsure() const { return after - before; }
    std::chrono::nanoseconds copyPhase() const { return (copiedAt - before) % period; }
    // The first tick after the copy falls due no earlier than this, unless the copy fell where the grid may start.
    bool tickTimeKnown() const { return copyPhase() > unsure(); }
    Clock::time_point firstTickAfterCopy() const { return before + ((copiedAt - before) / period + 1) * period; }
};

std::optional<IdleCopy> copyAfterALongIdle(std::chrono::nanoseconds period) {
    using Clock = IdleCopy::Clock;
    Harness h(0, std::nullopt, true);
    const pid_t testThread = ::gettid();
    std::mutex mutex;
    IdleCopy copy;
    copy.period = period;
    bool seen = false;
    pid_t pollingThread = 0;
    vx::test::ThreadCpu pollingAtRead;
    h.pasteboard->setReadHook([&](std::size_t, std::int64_t count) {
        const auto now = Clock::now();
        if (::gettid() == testThread) return;  // the setup's read
        std::lock_guard lock(mutex);
        pollingThread = ::gettid();
        if (count > 0 && !seen) {
            seen = true;
            copy.seenAt = now;
            pollingAtRead = vx::test::threadCpu();
        }
    });

    copy.before = Clock::now();
    auto subscription = h.subscribe(h.publisher(DispatchTimeInterval::nanoseconds(period.count())));
    copy.after = Clock::now();
    // No tick may still run with this function's state once it returns.
    const auto stop = [&] {
        subscription.cancel();
        h.observation.sync([] {});
    };
    h.waitUntilIdle();
    if (testing::Test::HasFatalFailure()) {
        stop();
        return std::nullopt;
    }
    // Half-way between two ticks of the grid, a few intervals on.
    auto copyAt = copy.before + 3 * period + period / 2;
    while (copyAt < Clock::now()) copyAt += period;
    std::this_thread::sleep_until(copyAt);

    pid_t polling = 0;
    {
        std::lock_guard lock(mutex);
        polling = pollingThread;
    }
    const auto pollingAtCopy = vx::test::threadCpu(polling);
    const auto ownAtCopy = vx::test::threadCpu();
    copy.copiedAt = Clock::now();
    h.pasteboard->memory.copyText("after a long idle");
    copy.copying = vx::test::threadCpu().total() - ownAtCopy.total();
    // The polling thread's figures as late as can be before the tick falls due: what it used or
    // waited for before then (being woken for the new plan, say) does not make the tick late.
    auto pollingBeforeTick = pollingAtCopy;
    const auto due = copy.tickTimeKnown() ? copy.firstTickAfterCopy() : copy.copiedAt;
    while (Clock::now() + 2ms < due) {
        std::this_thread::sleep_for(1ms);
        const auto looked = vx::test::threadCpu(polling);
        std::lock_guard lock(mutex);
        if (seen || Clock::now() >= due) break;
        pollingBeforeTick = looked;
    }
    const bool reported = h.collected.waitForCount(1);
    stop();
    if (!reported) {
        ADD_FAILURE() << "the copy was never reported";
        return std::nullopt;
    }
    std::lock_guard lock(mutex);
    copy.sinceCopy = pollingAtRead.total() - pollingAtCopy.total();
    copy.sinceTickDue = pollingAtRead.total() - pollingBeforeTick.total();
    return copy;
}

// A loaded machine makes ticks late, so lateness alone tells nothing. A tick on the grid is late by
// no more than the CPU time its threads used or waited for meanwhile (plus a wake-up's slack); a
// timer the copy re-anchored ticks about half an interval off the grid, an early one before its tick.
// When the load is too much to tell these apart at one interval, a longer one is tried.
TEST(PollerTests, ACopyAfterALongIdleIsSeenAtTheNextTickOfTheOriginalGrid) {
    using namespace std::chrono;
    constexpr nanoseconds slack = 10ms;
    nanoseconds lastLate{0};
    for (const nanoseconds period : {160ms, 320ms, 640ms}) {
        SCOPED_TRACE(testing::Message() << "every " << duration_cast<milliseconds>(period).count() << " ms");
        const auto copy = copyAfterALongIdle(period);
        if (!copy) return;
        const nanoseconds seenAfterCopy = copy->seenAt - copy->copiedAt;
        const nanoseconds phase = (copy->seenAt - copy->before) % period;
        // How late a tick on the grid may be read.
        const nanoseconds late = copy->sinceTickDue + slack;
        const auto measured = testing::Message()
                              << "copied " << copy->copyPhase().count() / 1000 << " us into a period, read "
                              << seenAfterCopy.count() / 1000 << " us later; the grid starts within "
                              << copy->unsure().count() / 1000 << " us; CPU time used or waited for: copying "
                              << copy->copying.count() / 1000 << " us, polling since the copy "
                              << copy->sinceCopy.count() / 1000 << " us, since the tick was due "
                              << copy->sinceTickDue.count() / 1000 << " us";
        // Not before the first tick after the copy (load only delays)...
        if (copy->tickTimeKnown()) {
            EXPECT_GE(seenAfterCopy, copy->firstTickAfterCopy() - copy->copiedAt) << measured;
        }
        // ...nor after it...
        EXPECT_LT(seenAfterCopy, period + copy->copying + late) << measured;
        // ...and on the grid.
        if (copy->unsure() + late < period) {
            EXPECT_LE(phase, copy->unsure() + late) << measured;
        }
        if (HasFailure()) return;
        // A tick planned from the copy would be read between copyPhase and copyPhase + lateness into a period.
        const nanoseconds replannedLate = copy->copying + copy->sinceCopy + slack;
        if (copy->copyPhase() > copy->unsure() + late && copy->copyPhase() + replannedLate < period) return;
        lastLate = replannedLate;
    }
    GTEST_SKIP() << "too loaded to tell a tick on the grid from one planned from the copy (late by up to "
                 << lastLate.count() / 1000 << " us)";
}

TEST(PollerTests, ACopyBetweenAnIdleTicksReadAndItsSleepIsSeen) {
    Harness h(0, std::nullopt, true);
    // Read 1 is the setup's; right after read 2, the first tick's, a copy lands before the tick
    // has stopped its timer and left its waiter with the pasteboard.
    std::atomic<std::int64_t> copied{0};
    h.pasteboard->setReadHook([&](std::size_t readNumber, std::int64_t) {
        if (readNumber == 2) copied = h.pasteboard->memory.copyText("just after the read");
    });
    auto subscription = h.subscribe(h.publisher(DispatchTimeInterval::milliseconds(5)));
    ASSERT_TRUE(h.collected.waitForCount(1));
    const auto values = h.collected.values();
    EXPECT_EQ(values[0].item()->value, "just after the read");
    EXPECT_EQ(values[0].item()->pasteboardChangeCount, PasteboardChangeCount(copied.load()));
    h.waitUntilIdle();
    EXPECT_EQ(h.collected.size(), 1u);
}

TEST(PollerTests, CancellingWhileAsleepEndsTheActivityAndLeavesNothingWaiting) {
    Harness h(0, std::nullopt, true);
    auto subscription = h.subscribe(h.publisher(DispatchTimeInterval::milliseconds(2)));
    h.waitUntilIdle();
    subscription.cancel();
    EXPECT_EQ(h.activity->activeCount(), 0u);
    // Only the timer held what its ticks share, the waiter's handle included: with the timer gone,
    // the pasteboard keeps no waiter.
    EXPECT_EQ(h.pasteboard->memory.changeWaiterCount(), 0u);

    const auto reads = h.pasteboard->changeCountReads();
    h.pasteboard->memory.copyText("after cancel");
    std::this_thread::sleep_for(30ms);
    h.observation.sync([] {});
    h.delivery.sync([] {});
    EXPECT_EQ(h.pasteboard->changeCountReads(), reads);
    EXPECT_EQ(h.collected.size(), 0u);
}

TEST(PollerTests, APasteboardThatCannotNotifyIsPolledWhileIdle) {
    Harness h;
    auto subscription = h.subscribe(h.publisher(DispatchTimeInterval::milliseconds(2)));
    h.waitForTicks(20);
    EXPECT_EQ(h.collected.size(), 0u);
    EXPECT_EQ(h.pasteboard->memory.changeWaiterCount(), 0u);
}

TEST(PollerTests, EverySubscriptionHoldsItsOwnActivityUntilCancelled) {
    Harness h;
    auto publisher = h.publisher();
    EXPECT_EQ(h.activity->begunCount(), 0u);  // nothing starts before a subscriber

    auto first = h.subscribe(publisher);
    auto second = h.subscribe(publisher);
    ASSERT_EQ(h.activity->begunCount(), 2u);
    for (const auto& activity : h.activity->activities()) {
        EXPECT_EQ(activity.options, 0xEFFFFFu);
        EXPECT_EQ(activity.reason, "Pasteboard observation for quick translation");
        EXPECT_FALSE(activity.ended);
    }

    h.waitForTicks(2);
    h.pasteboard->memory.copyText("seen by both");
    ASSERT_TRUE(h.collected.waitForCount(2));

    first.cancel();
    EXPECT_EQ(h.activity->endedCount(), 1u);
    second.cancel();
    second.cancel();
    EXPECT_EQ(h.activity->endedCount(), 2u);
    EXPECT_EQ(h.activity->activeCount(), 0u);
}

TEST(PollerTests, CancellingStopsTheTicks) {
    Harness h;
    auto subscription = h.subscribe(h.publisher(DispatchTimeInterval::milliseconds(2)));
    h.waitForTicks(3);
    subscription.cancel();
    // A tick already running when the timer stopped may still finish.
    h.observation.sync([] {});
    const std::size_t reads = h.pasteboard->changeCountReads();

    h.pasteboard->memory.copyText("after cancel");
    std::this_thread::sleep_for(60ms);
    h.observation.sync([] {});
    h.delivery.sync([] {});
    EXPECT_EQ(h.pasteboard->changeCountReads(), reads);
    EXPECT_EQ(h.collected.size(), 0u);
    EXPECT_EQ(h.activity->activeCount(), 0u);
}

TEST(PollerTests, ReleasingTheHandleCancels) {
    Harness h;
    {
        auto subscription = h.subscribe(h.publisher());
        h.waitForTicks(1);
    }
    EXPECT_EQ(h.activity->endedCount(), 1u);
}

TEST(PollerTests, APollerGoneBeforeSubscriptionStartsFromThePasteboardsCount) {
    Harness h(0, PasteboardChangeCount(0));
    h.pasteboard->memory.copyText("already there");
    auto publisher = h.publisher();
    h.poller.reset();

    auto subscription = h.subscribe(publisher);
    h.waitForTicks(5);
    EXPECT_EQ(h.collected.size(), 0u);
    h.pasteboard->memory.copyText("fresh");
    ASSERT_TRUE(h.collected.waitForCount(1));
    EXPECT_EQ(h.collected.values()[0].item()->value, "fresh");
}

TEST(PollerTests, TheHelpersSetupDeliversOnTheMainThread) {
    Harness h;
    h.delivery = DispatchQueue::main();
    std::atomic<int> offMain{0};
    auto publisher = h.publisher(DispatchTimeInterval::milliseconds(30));
    auto subscription = vx::combine::sinkTo(
        publisher, [](auto) {},
        [&](Extracted extracted) {
            if (!vx::dispatch::isMainThread()) offMain.fetch_add(1);
            h.collected.add(std::move(extracted));
        });
    ASSERT_TRUE(h.pasteboard->waitForChangeCountReads(2));

    // An empty type list makes the extraction wait inside its main-queue item.
    const auto count = h.pasteboard->memory.clear();
    const auto end = std::chrono::steady_clock::now() + 5s;
    auto loop = vx::dispatch::RunLoop::main();
    while (h.collected.size() == 0 && std::chrono::steady_clock::now() < end) {
        loop->runOnce(vx::dispatch::DispatchTime::now() + 0.01);
    }
    ASSERT_EQ(h.collected.size(), 1u);
    EXPECT_EQ(h.collected.values()[0], Extracted::emptyPasteboardTypes(PasteboardChangeCount(count)));
    EXPECT_EQ(offMain.load(), 0);

    h.pasteboard->memory.copyText("main");
    while (h.collected.size() < 2 && std::chrono::steady_clock::now() < end) {
        loop->runOnce(vx::dispatch::DispatchTime::now() + 0.01);
    }
    ASSERT_EQ(h.collected.size(), 2u);
    EXPECT_EQ(h.collected.values()[1].tag(), Case::success);
    EXPECT_EQ(h.filter->calls(), 1u);
    EXPECT_EQ(h.filter->offMainCalls(), 0u);
    EXPECT_EQ(offMain.load(), 0);
}

struct IntervalCase {
    const char* what;
    DispatchTimeInterval interval;
    double seconds;
};

const IntervalCase intervalCases[] = {
    {"the helper's 30 ms", DispatchTimeInterval::milliseconds(30), 0.03},
    {"two seconds", DispatchTimeInterval::seconds(2), 2.0},
    {"microseconds", DispatchTimeInterval::microseconds(1500), 0.0015},
    {"never", DispatchTimeInterval::never(), 0.05},
    {"zero would poll without pause", DispatchTimeInterval::milliseconds(0), 0.05},
    {"negative", DispatchTimeInterval::nanoseconds(-1), 0.05},
};

TEST(PollerTests, PollingIntervalFallsBackForNeverAndNonPositive) {
    for (const auto& c : intervalCases) {
        EXPECT_DOUBLE_EQ(LegacyPasteboardPoller::pollingInterval(c.interval), c.seconds) << c.what;
    }
}

TEST(PollerTests, NeverAndZeroIntervalsPollAboutEveryFiftyMilliseconds) {
    for (const auto interval : {DispatchTimeInterval::never(), DispatchTimeInterval::seconds(0)}) {
        Harness h;
        const auto start = std::chrono::steady_clock::now();
        auto subscription = h.subscribe(h.publisher(interval));
        // A one-shot timer never gets to a few reads; a loaded machine only makes them come later,
        // so wait for them rather than counting what a fixed time brought (bounded).
        const auto deadline = start + 10s;
        while (h.pasteboard->changeCountReads() < 1 + 4 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
        subscription.cancel();
        h.observation.sync([] {});
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        // About one tick per 50 ms; a busy timer would give thousands.
        const std::size_t reads = h.pasteboard->changeCountReads() - 1;  // the setup's read
        EXPECT_GE(reads, 4u);
        EXPECT_LE(reads, static_cast<std::size_t>(elapsed / 40ms) + 2);
    }
}

TEST(PollerTests, BadArgumentsAreRefused) {
    Harness h;
    auto make = [&](std::shared_ptr<RecordingFilter> filter, DispatchQueue observation) {
        return h.poller->makeExtractionPublisher(DispatchTimeInterval::milliseconds(30), std::move(filter),
                                                 h.pasteboard, h.workspace, [] { return 0.0; }, observation,
                                                 h.delivery);
    };
    EXPECT_THROW(make(nullptr, h.observation), std::invalid_argument);
    // Ticks keep the last seen count without a lock, so they must not overlap.
    EXPECT_THROW(make(h.filter, DispatchQueue::global()), std::invalid_argument);
    EXPECT_NO_THROW(make(h.filter, h.observation));
}

TEST(PollerTests, ChangeCountCanBeReadSetAndChanged) {
    auto poller = LegacyPasteboardPoller::make();
    EXPECT_EQ(poller->changeCount(), std::nullopt);
    poller->setChangeCount(PasteboardChangeCount(4));
    poller->modifyChangeCount([](std::optional<PasteboardChangeCount>& count) { count->rawValue += 1; });
    EXPECT_EQ(poller->changeCount(), PasteboardChangeCount(5));
}

struct FirstStringCase {
    const char* what;
    bool withGeneralPasteboard;
    std::optional<std::vector<std::vector<Type>>> itemTypes;
    std::optional<std::string> expected;
};

TEST(PollerTests, FirstPasteboardItemStringReadsTheGeneralPasteboard) {
    const Type plain{vx::pasteboard::plainTextType};
    const FirstStringCase cases[] = {
        {"no general pasteboard", false, std::vector<std::vector<Type>>{{plain}}, std::nullopt},
        {"item list unreadable", true, std::nullopt, std::nullopt},
        {"no items", true, std::vector<std::vector<Type>>{}, std::nullopt},
        {"no item offers text", true, std::vector<std::vector<Type>>{{"image/png"}}, std::nullopt},
        {"first item with text", true, std::vector<std::vector<Type>>{{plain}}, "the text"},
        {"a later item with text", true, std::vector<std::vector<Type>>{{"image/png"}, {plain}}, "the text"},
    };
    for (const auto& c : cases) {
        auto general = std::make_shared<MemoryPasteboard>();
        MemoryPasteboard::Contents contents;
        if (c.itemTypes) {
            contents.items.emplace();
            for (const auto& types : *c.itemTypes) {
                contents.items->push_back(std::make_shared<const vx::pasteboard::Item>(types));
            }
        }
        contents.strings.emplace(plain, "the text");
        general->copy(std::move(contents));
        auto poller = LegacyPasteboardPoller::make(std::nullopt, c.withGeneralPasteboard ? general : nullptr);
        EXPECT_EQ(poller->firstPasteboardItemString(), c.expected) << c.what;
    }
}

}  // namespace
