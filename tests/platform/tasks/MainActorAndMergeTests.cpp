/*
 * Exercises withTaskCancellationHandler, hopping onto the main actor, and merging two async
 * streams. Each cancellation test spawns a task and waits on atomics until the task reaches a
 * known point. It then cancels the handle from the test thread or another thread and checks what
 * the handler recorded: how often it ran, on which thread, and whether its call had already
 * returned. The merge tests feed two streams from different threads. They either drain the merged
 * stream into a multiset or cancel its consumer and count how many sources terminated.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <coroutine>
#include <future>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "TestSupport.hpp"
#include "dispatch/Runtime.hpp"
#include "tasks/AsyncMerge.hpp"
#include "tasks/BlockingWait.hpp"
#include "tasks/MainActor.hpp"

namespace vx::tasks {
namespace {

using testing::makeStream;

// Cancellation handlers.

struct HandlerRuns {
    // Counts handler calls; the test expects one cancel to run the handler exactly once.
    std::atomic<int> runs{0};
    std::atomic<bool> onCancellingThread{false};
    // Set by the test to its own thread before it spawns, so the handler can compare it with the
    // thread it runs on.
    std::thread::id cancelling;
};

// Waits for the stream's next element with a handler installed.
Task<std::optional<int>> guardedNext(AsyncStream<int>& stream, HandlerRuns& seen, std::atomic<bool>& waiting) {
    // Sets the flag just before suspending in next(); the stream in the test is never fed, so only
    // a cancel can end this wait.
    auto operation = [](AsyncStream<int>& s, std::atomic<bool>& w) -> Task<std::optional<int>> {
        w = true;
        co_return co_await s.next();
    };
    co_return co_await withTaskCancellationHandler(operation(stream, waiting), [&seen] {
        // Written before the counter goes up, so a reader that sees runs == 1 also sees this flag.
        seen.onCancellingThread = std::this_thread::get_id() == seen.cancelling;
        ++seen.runs;
    });
}

TEST(WithTaskCancellationHandler, RunsOnTheCancellingThreadWhileTheOperationWaits) {
    auto [stream, feed] = makeStream<AsyncStream<int>>();
    HandlerRuns seen;
    seen.cancelling = std::this_thread::get_id();
    std::atomic<bool> waiting{false};
    std::promise<std::optional<int>> result;
    auto handle = spawn(guardedNext(stream, seen, waiting), [&](Outcome<std::optional<int>> o) { result.set_value(o.value()); });
    while (!waiting) std::this_thread::yield();
    // The flag is set just before next() is awaited; the short sleep gives the task time to
    // actually suspend there, so the cancel hits a waiting operation.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Called on the test thread; the checks right after it expect the handler to have run by the
    // time cancel() returns.
    handle.cancel();
    EXPECT_EQ(seen.runs.load(), 1);
    EXPECT_TRUE(seen.onCancellingThread.load());
    // A cancelled next() gives nullopt, and the task hands that on as a value, not as an error.
    EXPECT_EQ(result.get_future().get(), std::nullopt);
}

// Cancels its own handle before reaching withTaskCancellationHandler, so the call is entered
// already cancelled.
Task<int> cancelledOnEntry(std::optional<TaskHandle>& self, std::atomic<bool>& started, std::atomic<bool>& ranBeforeOperation) {
    while (!started) std::this_thread::yield();
    // self is only read after started is true, and the test sets started after assigning the
    // handle to self.
    self->cancel();
    std::atomic<bool> handled{false};
    co_await withTaskCancellationHandler(
        [](std::atomic<bool>& h, std::atomic<bool>& before) -> Task<> {
            // Records whether the handler had already run when the operation started; the test
            // expects true, because a call entered while cancelled runs its handler at once.
            before = h.load();
            co_return;
        }(handled, ranBeforeOperation),
        [&handled] { handled = true; });
    co_return 0;
}

TEST(WithTaskCancellationHandler, RunsAtOnceWhenCancelledOnEntryAndNeverAfterTheOperation) {
    std::atomic<bool> started{false};
    std::atomic<bool> ranBefore{false};
    std::optional<TaskHandle> self;
    std::promise<void> done;
    self = spawn(cancelledOnEntry(self, started, ranBefore), [&](Outcome<int>) { done.set_value(); });
    // Set after the assignment above, so cancelledOnEntry never reads an empty self.
    started = true;
    done.get_future().get();
    EXPECT_TRUE(ranBefore.load());

    std::atomic<int> runs{0};
    std::promise<void> finished;
    // This operation finishes without suspending, and the handle is cancelled only after the
    // outcome has arrived.
    auto handle = spawn(withTaskCancellationHandler([]() -> Task<int> { co_return 1; }(), [&runs] { ++runs; }),
                        [&](Outcome<int>) { finished.set_value(); });
    finished.get_future().get();
    handle.cancel();
    // A cancel after the call has returned must not reach its handler.
    EXPECT_EQ(runs.load(), 0);
}

// A cancel on another thread is held inside the first of two handlers while the inner
// wait's operation returns: the second handler, not yet run, must never run after its
// call returned, and the outer call must not return before its running handler ends.
struct HeldCancel {
    // Set once the inner operation waits in next(); the cancel is sent only after that.
    std::atomic<bool> waiting{false};
    // Set by the outer handler when it starts holding the cancel; the handler then spins until
    // release.
    std::atomic<bool> holding{false};
    std::atomic<bool> release{false};
    // Set right after the inner call returns; the inner handler counts a run as late if it sees
    // this.
    std::atomic<bool> innerReturned{false};
    std::atomic<bool> outerHandlerDone{false};
    // Read right after the outer call returns: true only if its handler had finished first.
    std::atomic<bool> outerReturnedAfterItsHandler{false};
    std::atomic<int> lateRuns{0};
};

Task<> innerWait(AsyncStream<int>& stream, HeldCancel& h) {
    auto next = [](AsyncStream<int>& s, std::atomic<bool>& w) -> Task<std::optional<int>> {
        w = true;
        co_return co_await s.next();
    };
    co_await withTaskCancellationHandler(next(stream, h.waiting), [&h] {
        // A run here after innerReturned would be a handler running past its call.
        if (h.innerReturned) ++h.lateRuns;
    });
    h.innerReturned = true;
}

Task<> outerWait(AsyncStream<int>& stream, HeldCancel& h) {
    co_await withTaskCancellationHandler(innerWait(stream, h), [&h] {
        h.holding = true;
        while (!h.release) std::this_thread::yield();
        h.outerHandlerDone = true;
    });
    h.outerReturnedAfterItsHandler = h.outerHandlerDone.load();
}

TEST(WithTaskCancellationHandler, NeverRunsAHandlerPastItsCallWhenACancelOnAnotherThreadIsHeld) {
    auto [stream, feed] = makeStream<AsyncStream<int>>();
    HeldCancel h;
    std::promise<void> done;
    auto handle = spawn(outerWait(stream, h), [&](Outcome<void>) { done.set_value(); });
    while (!h.waiting) std::this_thread::yield();
    // cancel() runs on its own thread because the outer handler blocks it until the test sets
    // release.
    std::thread canceller([&] { handle.cancel(); });
    while (!h.holding) std::this_thread::yield();
    feed.yield(1);  // the inner operation returns while the cancel is held
    while (!h.innerReturned) std::this_thread::yield();
    // Released only once the inner call has returned, so any run of the inner handler from this
    // cancel would be counted as late.
    h.release = true;
    canceller.join();
    done.get_future().get();
    EXPECT_EQ(h.lateRuns.load(), 0);
    EXPECT_TRUE(h.outerReturnedAfterItsHandler.load());
}

// The handler itself ends the operation, inline on the cancelling thread: the clean-up
// then runs inside the handler and must not wait for it.
struct ParkedOperation {
    // Atomic because the test thread polls it while the task's thread stores it.
    std::atomic<std::coroutine_handle<>> parked{nullptr};
    bool await_ready() const noexcept { return false; }
    // Returns void, so the coroutine stays suspended until someone resumes the stored handle; only
    // the handler below does.
    void await_suspend(std::coroutine_handle<> h) noexcept { parked = h; }
    void await_resume() const noexcept {}
};

TEST(WithTaskCancellationHandler, AHandlerThatEndsItsOperationInlineIsNotWaitedFor) {
    ParkedOperation operation;
    std::promise<void> done;
    // The handler resumes the parked coroutine on the cancelling thread, so the operation finishes
    // and the surrounding call completes inside cancel() itself.
    auto handle = spawn(withTaskCancellationHandler([](ParkedOperation& p) -> Task<> { co_await p; }(operation),
                                                    [&operation] { operation.parked.load().resume(); }),
                        [&](Outcome<void>) { done.set_value(); });
    while (!operation.parked.load()) std::this_thread::yield();
    std::thread canceller([&] { handle.cancel(); });
    auto finished = done.get_future();
    // A call that waited for its running handler here would wait on itself; the ten-second limit
    // turns that hang into a failure instead of stalling the suite.
    ASSERT_EQ(finished.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    canceller.join();
}

// Many threads cancel tasks at random moments while their operations end: no handler
// runs after its call has returned, and handlers that take a shared lock never stall a cancel.
void spin(int steps) {
    for (int i = 0; i < steps; ++i) std::atomic_signal_fence(std::memory_order_seq_cst);  // kept by the compiler
}

struct RacedRound {
    // Set after withTaskCancellationHandler returns; a handler that sees it true ran late.
    std::atomic<bool> returned{false};
    // Set by the completion callback; the round loop waits for it because the task refers to this
    // stack object.
    std::atomic<bool> done{false};
};

// The handler looks at the end of its run whether its call has returned meanwhile.
Task<> racedWait(RacedRound& round, std::mutex& shared, std::atomic<int>& lateRuns, int work) {
    auto operation = [](int steps) -> Task<> {
        spin(steps);
        co_return;
    };
    co_await withTaskCancellationHandler(operation(work), [&round, &shared, &lateRuns, work] {
        // Every handler on every thread takes this one mutex, so handlers often wait for each
        // other while cancels are under way, and the test must still finish.
        std::lock_guard lock(shared);
        // The check comes after the spin, so the longer the handler works, the more chance its
        // call has returned meanwhile.
        spin(work);
        if (round.returned) ++lateRuns;
    });
    round.returned = true;
}

TEST(WithTaskCancellationHandler, RandomCancelsFromManyThreadsNeverRunAHandlerPastItsCall) {
    constexpr int kThreads = 4;
    constexpr int kRoundsEach = 1000;
    std::mutex shared;
    std::atomic<int> lateRuns{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, seed = t] {
            // Seeded by the thread's index, so each thread draws the same sequence on every run.
            std::mt19937 random(static_cast<unsigned>(seed));
            std::uniform_int_distribution<int> spins(0, 2000);
            for (int r = 0; r < kRoundsEach; ++r) {
                RacedRound round;
                // The first draw sets how long both the operation and its handler spin; the second
                // sets how long the thread waits before cancelling.
                auto handle = spawn(racedWait(round, shared, lateRuns, spins(random)),
                                    [&round](Outcome<void>) { round.done = true; });
                spin(spins(random));
                // Cancels at a random point: before the operation starts, while it spins, or after
                // it has returned.
                handle.cancel();
                while (!round.done) std::this_thread::yield();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(lateRuns.load(), 0);
}

// The main actor.

Task<std::vector<bool>> hopTwice() {
    // The test expects the task to start off the main thread, so this first entry is false.
    std::vector<bool> onMain{dispatch::isMainThread()};
    co_await onMainActor();
    onMain.push_back(dispatch::isMainThread());
    co_await onMainActor();  // there already: goes on at once
    onMain.push_back(dispatch::isMainThread());
    co_return onMain;
}

TEST(MainActor, AHopGoesOnOnTheMainThread) {
    // blockingWait on the main thread keeps main-queue work going, and that is what lets the hop
    // onto the main actor finish here.
    EXPECT_EQ(blockingWait(hopTwice()), (std::vector{false, true, true}));
}

// Merged streams.

Task<std::multiset<int>> collect(AsyncStream<int> stream) {
    // A multiset, because the merge interleaves the two sources in no fixed order and only the
    // counts can be compared.
    std::multiset<int> seen;
    while (auto element = co_await stream.next()) seen.insert(*element);
    co_return seen;
}

TEST(Merge, GivesTheElementsOfBothAndEndsWhenBothEnd) {
    auto [first, feedFirst] = makeStream<AsyncStream<int>>();
    auto [second, feedSecond] = makeStream<AsyncStream<int>>();
    // The first source is fully fed and finished before the merge starts, while the second is fed
    // concurrently from another thread.
    for (int i = 0; i < 100; ++i) feedFirst.yield(i);
    feedFirst.finish();
    std::thread producer([feed = feedSecond] {
        for (int i = 100; i < 200; ++i) feed.yield(i);
        feed.finish();
    });
    // Returns only when both sources have finished; a merge that ended with the first source would
    // miss 100 to 199.
    const auto seen = blockingWait(collect(merge(std::move(first), std::move(second))));
    producer.join();
    std::multiset<int> expected;
    for (int i = 0; i < 200; ++i) expected.insert(i);
    EXPECT_EQ(seen, expected);
}

TEST(Merge, CancellingTheConsumerEndsBothSources) {
    std::atomic<int> terminations{0};
    // Each source only registers a termination callback and never yields, so the merged next() can
    // end only by cancellation.
    auto source = [&terminations] {
        return AsyncStream<int>([&terminations](AsyncStream<int>::Continuation k) { k.onTermination([&] { ++terminations; }); });
    };
    std::atomic<bool> waiting{false};
    std::promise<std::optional<int>> result;
    auto merged = merge(source(), source());
    auto consumer = [](AsyncStream<int>& s, std::atomic<bool>& w) -> Task<std::optional<int>> {
        w = true;
        co_return co_await s.next();
    };
    auto handle = spawn(consumer(merged, waiting), [&](Outcome<std::optional<int>> o) { result.set_value(o.value()); });
    while (!waiting) std::this_thread::yield();
    handle.cancel();
    EXPECT_EQ(result.get_future().get(), std::nullopt);
    // Sources may terminate after the consumer's outcome arrives, so this polls for up to about
    // two seconds and stops as soon as both have.
    for (int i = 0; i < 2000 && terminations.load() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(terminations.load(), 2);
}

}  // namespace
}  // namespace vx::tasks
