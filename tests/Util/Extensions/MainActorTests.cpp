/*
 * Checks vx::MainActor scheduling against the main run loop. When called on the main thread,
 * runAsSoonAsPossible runs the body at once, before it returns. Called from a global queue, it
 * returns first and the body runs later on the main thread, once the main run loop is driven, and
 * still sees the dependency values that were set where it was called. assumeIsolatedOnMainThread
 * gives back its body's result on the main thread and ends the process anywhere else.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Util/Extensions/Dep+Date.hpp"
#include "Util/Extensions/Ext+MainActor.hpp"
#include "dependencies/DependencyScope.hpp"
#include "dependencies/DependencyValues.hpp"
#include "dispatch/DispatchQueue.hpp"
#include "dispatch/DispatchTime.hpp"
#include "dispatch/RunLoop.hpp"
#include "dispatch/Runtime.hpp"

namespace {

using vx::MainActor;
using vx::dispatch::DispatchQueue;
using vx::dispatch::DispatchTime;
using vx::dispatch::DispatchTimeInterval;
using vx::dispatch::RunLoop;

TEST(MainActorRun, OnTheMainThreadTheBodyHasRunWhenItReturns) {
    bool ran = false;
    MainActor::runAsSoonAsPossible([&] {
        ran = vx::dispatch::isMainThread();
        return 42;
    });
    EXPECT_TRUE(ran);
    EXPECT_EQ(MainActor::assumeIsolatedOnMainThread([] { return 7; }), 7);
}

// The constant date is set only inside the queued task's dependency scope, so seeing it in the
// body shows the values were carried over to the main thread.
TEST(MainActorRun, FromAGlobalQueueItReturnsFirstAndTheBodyRunsOnTheMainThread) {
    const auto stamp = vx::DateGenerator::Date(std::chrono::seconds(1234));
    std::mutex mutex;
    std::condition_variable returnedChanged;
    bool returned = false;
    std::atomic<bool> ran{false};
    std::atomic<bool> ranOnMain{false};
    std::atomic<bool> sawCallersDate{false};

    DispatchQueue::global().async([&] {
        auto values = vx::deps::DependencyValues::current();
        values.set<vx::DateGeneratorKey>(vx::DateGenerator::constant(stamp));
        vx::deps::DependencyScope scope(values);
        MainActor::runAsSoonAsPossible([&] {
            ranOnMain = vx::dispatch::isMainThread();
            sawCallersDate = vx::date().now() == stamp;
            ran = true;
            // Stopping the loop from the body lets runUntil return as soon as the body has run,
            // not only at its ten-second deadline.
            RunLoop::main()->stop();
        });
        std::lock_guard lock(mutex);
        returned = true;
        returnedChanged.notify_all();
    });
    {
        std::unique_lock lock(mutex);
        // The bounded wait fails the test instead of hanging if the queued task never gets past
        // runAsSoonAsPossible.
        ASSERT_TRUE(returnedChanged.wait_for(lock, std::chrono::seconds(10), [&] { return returned; }));
    }
    // The main run loop has not run yet, so the body cannot have.
    EXPECT_FALSE(ran);
    // Driving the main run loop here is what runs the queued body; the deadline keeps the test
    // from waiting forever if the body is never run.
    RunLoop::main()->runUntil(DispatchTime::now() + DispatchTimeInterval::seconds(10));
    EXPECT_TRUE(ran);
    EXPECT_TRUE(ranOnMain);
    EXPECT_TRUE(sawCallersDate);
}

TEST(MainActorDeathTest, AssumeIsolatedOffTheMainThreadEndsTheProcess) {
    // The threadsafe style re-runs the test binary for the death check, so the helper thread's
    // crash happens in a fresh process; the message must match.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            std::thread([] { (void)MainActor::assumeIsolatedOnMainThread([] { return 1; }); }).join();
        },
        "assumeIsolatedOnMainThread called off the main thread");
}

}  // namespace
