/*
 * Checks the basic behaviour of Task. That covers values and exceptions passing through nested
 * awaits, recovery in an awaiter, a flat stack over many awaits that finish at once, laziness and
 * frame freeing, and the rule that a task is awaited once. It also checks that spawn starts on the
 * global queue and delivers the outcome. blockingWait is tested on the main thread, inside a
 * main-queue item and on another thread. A final test races a suspended task's end against its
 * awaiter.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "TestSupport.hpp"
#include "dispatch/DispatchQueue.hpp"
#include "dispatch/Runtime.hpp"
#include "tasks/AsyncStream.hpp"
#include "tasks/BlockingWait.hpp"
#include "tasks/Task.hpp"

namespace vx::tasks {
namespace {

using testing::onGlobalQueueThread;

struct Boom : std::runtime_error {
    using std::runtime_error::runtime_error;
};

Task<int> innermost(bool fail) {
    // Thrown inside the coroutine body, which runs only when the lazy task is awaited, so the
    // exception comes out of the await rather than out of the call to innermost().
    if (fail) throw Boom("deep");
    co_return 7;
}
// co_await binds tighter than *, so outer(false) gives 7 * 2 + 1 = 15; with fail set, the Boom
// from innermost passes through both awaits unchanged.
Task<int> middle(bool fail) { co_return co_await innermost(fail) * 2; }
Task<int> outer(bool fail) { co_return co_await middle(fail) + 1; }

TEST(Task, ValueAndExceptionCrossThreeAwaits) {
    EXPECT_EQ(blockingWait(outer(false)), 15);
    try {
        blockingWait(outer(true));
        FAIL() << "no exception";
    } catch (const Boom& e) {
        EXPECT_STREQ(e.what(), "deep");
    }
}

Task<int> recovering() {
    try {
        // The exception surfaces at the co_await inside the try, so the catch turns it into -1.
        co_return co_await middle(true);
    } catch (const Boom&) {
        co_return -1;
    }
}

TEST(Task, AnAwaiterCanCatchAndGoOn) { EXPECT_EQ(blockingWait(recovering()), -1); }

Task<int> one() { co_return 1; }

// Each awaited task finishes before its awaiter could suspend; the loop must not
// grow the stack with every await.
Task<long> sumOfMillionTasks() {
    long sum = 0;
    for (int i = 0; i < 1'000'000; ++i) sum += co_await one();
    co_return sum;
}

TEST(Task, AMillionAwaitsOfFinishedTasksKeepTheStackFlat) { EXPECT_EQ(blockingWait(sumOfMillionTasks()), 1'000'000); }

Task<void> noteRun(std::shared_ptr<int> keep, bool* ran) {
    *ran = true;
    co_return;
}

TEST(Task, IsLazyAndADestroyedTaskThatNeverStartedFreesItsFrame) {
    auto keep = std::make_shared<int>(0);
    bool ran = false;
    {
        Task<void> task = noteRun(keep, &ran);
        EXPECT_EQ(keep.use_count(), 2) << "the frame holds its copy of the argument";
        Task<void> moved = std::move(task);
    }
    // The body never started, because a task does not run until it is awaited or spawned.
    EXPECT_FALSE(ran);
    EXPECT_EQ(keep.use_count(), 1) << "the frame was freed";
}

Task<void> awaitTwice(Task<int> task) {
    // The second co_await is on a task that was already awaited; the test expects std::logic_error
    // from it, handed out by blockingWait.
    co_await std::move(task);
    co_await std::move(task);
}

TEST(Task, IsAwaitedOnce) { EXPECT_THROW(blockingWait(awaitTwice(one())), std::logic_error); }

// Returns the thread name instead of a fixed failure value, so a mismatch shows where the task
// ran.
Task<std::string> whereAmI() { co_return onGlobalQueueThread() ? "global" : testing::currentThreadName(); }

TEST(Spawn, StartsOnTheGlobalQueueAndHandsOverTheOutcome) {
    std::promise<std::string> where;
    spawn(whereAmI(), [&](Outcome<std::string> outcome) { where.set_value(outcome.value()); });
    EXPECT_EQ(where.get_future().get(), "global");

    std::promise<std::exception_ptr> error;
    // The Boom from innermost arrives as the outcome's error, not as a throw on any thread.
    spawn(outer(true), [&](Outcome<int> outcome) {
        EXPECT_FALSE(outcome.isSuccess());
        error.set_value(outcome.error());
    });
    EXPECT_THROW(std::rethrow_exception(error.get_future().get()), Boom);
}

// Waits for an element that a main-queue item yields: only a wait that keeps the
// main run loop going can finish.
TEST(BlockingWait, OnTheMainThreadKeepsMainQueueWorkGoing) {
    // The test runner's thread must be the main thread for the rest of this test to mean anything.
    ASSERT_TRUE(dispatch::isMainThread());
    auto [stream, feed] = testing::makeStream<AsyncStream<int>>();
    auto consumer = [](AsyncStream<int>& s, AsyncStream<int>::Continuation c) -> Task<int> {
        // The element comes from a main-queue item, so it arrives only if the main run loop turns
        // while blockingWait waits; 42 also shows the item ran on the main thread.
        dispatch::DispatchQueue::main().async([c] { c.yield(dispatch::isMainThread() ? 42 : -1); });
        co_return *co_await s.next();
    };
    EXPECT_EQ(blockingWait(consumer(stream, feed)), 42);
}

TEST(BlockingWait, InsideAMainQueueItemStillReturns) {
    bool done = false;
    // blockingWait runs nested inside an item already taken from the main queue; the loop below
    // turns the run loop until that item has finished.
    dispatch::DispatchQueue::main().async([&] {
        EXPECT_EQ(blockingWait(outer(false)), 15);
        done = true;
    });
    while (!done) dispatch::RunLoop::main()->runOnce(dispatch::DispatchTime::distantFuture());
}

TEST(BlockingWait, WorksOffTheMainThread) {
    int result = 0;
    std::thread other([&] { result = blockingWait(outer(false)); });
    other.join();
    EXPECT_EQ(result, 15);
}

// A task that really suspends: its awaiter and its end race on two threads.
Task<int> nextOf(AsyncStream<int>& stream) { co_return *co_await stream.next(); }
// Adds 1 to the yielded value, so round r gives r + 1.
Task<int> awaitingSuspendedTask(AsyncStream<int>& stream) { co_return co_await nextOf(stream) + 1; }

TEST(Task, AwaiterOfASuspendedTaskResumesOnceItEnds) {
    for (int round = 0; round < 200; ++round) {
        auto [stream, feed] = testing::makeStream<AsyncStream<int>>();
        // The producer thread yields while blockingWait may or may not have suspended yet; 200
        // rounds vary which side gets there first.
        std::thread producer([c = feed, round] { c.yield(round); });
        EXPECT_EQ(blockingWait(awaitingSuspendedTask(stream)), round + 1);
        producer.join();
    }
}

}  // namespace
}  // namespace vx::tasks
