/*
 * Checks the locking helpers: UnfairLock and the free withLock over it and the standard mutexes,
 * Once and SynchronizedValue. Every withLock variant goes through one table of LockCase rows, each
 * pairing a way to run a throwing body under a lock with a probe that tries that lock from another
 * thread. Further tests cover results passed back through withLock, counting across threads,
 * UnfairLock misuse ending the process, Once re-running only after a throw, and SynchronizedValue
 * keeping the transform's result.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Util/Extensions/Once.hpp"
#include "Util/Extensions/SynchronizedValue.hpp"
#include "Util/Extensions/UnfairLock.hpp"
#include "Util/Extensions/WithLock.hpp"

namespace vx {
namespace {

// Its own exception type, so EXPECT_THROW can tell the body's error apart from any other one.
struct Boom : std::runtime_error {
    Boom() : std::runtime_error("boom") {}
};

// Each way of running a throwing body under a lock, with a probe that another thread
// can take that lock at once.
struct LockCase {
    std::string name;
    // The lambdas capture the shared_ptr locks by value, so every copy of a row keeps its lock
    // alive.
    std::function<void(std::function<void()>)> runLocked;
    std::function<bool()> otherThreadCanLock;
};

// The probe runs on a new thread because on the owning thread try_lock would succeed on a
// recursive mutex and is not allowed on std::mutex, so only another thread shows whether the lock
// is held.
template <class L>
bool tryFromOtherThread(L& lock) {
    bool took = false;
    std::thread([&] {
        if (lock.try_lock()) {
            took = true;
            lock.unlock();
        }
    }).join();
    return took;
}

TEST(WithLock, ReleasesTheLockAndPassesTheErrorOn) {
    auto unfair = std::make_shared<UnfairLock>();
    auto mutex = std::make_shared<std::mutex>();
    auto recursive = std::make_shared<std::recursive_mutex>();
    const std::vector<LockCase> cases = {
        {"UnfairLock::withLock", [=](auto body) { unfair->withLock(body); }, [=] { return tryFromOtherThread(*unfair); }},
        {"withLock(UnfairLock)", [=](auto body) { withLock(*unfair, body); }, [=] { return tryFromOtherThread(*unfair); }},
        {"withLock(std::mutex)", [=](auto body) { withLock(*mutex, body); }, [=] { return tryFromOtherThread(*mutex); }},
        {"withLock(std::recursive_mutex)", [=](auto body) { withLock(*recursive, body); },
         [=] { return tryFromOtherThread(*recursive); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool heldInside = true;
        // Inside the body the lock must be held, so the probe fails; after the throw has gone
        // through, the probe must succeed, which shows the lock was let go as the exception
        // passed.
        EXPECT_THROW(c.runLocked([&] {
            heldInside = !c.otherThreadCanLock();
            throw Boom();
        }),
                     Boom);
        EXPECT_TRUE(heldInside);
        EXPECT_TRUE(c.otherThreadCanLock());
    }
}

TEST(WithLock, ReturnsTheBodysResult) {
    UnfairLock lock;
    std::mutex mutex;
    EXPECT_EQ(lock.withLock([] { return 7; }), 7);
    // A move-only result and a reference result must both come back through withLock unchanged;
    // the address check shows the reference was not copied.
    auto moved = withLock(mutex, [] { return std::make_unique<int>(3); });
    EXPECT_EQ(*moved, 3);
    int target = 0;
    int& ref = withLock(mutex, [&]() -> int& { return target; });
    EXPECT_EQ(&ref, &target);
}

TEST(UnfairLock, GuardsACounterAcrossThreads) {
    UnfairLock lock;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) lock.withLock([&] { ++counter; });
        });
    }
    for (auto& t : threads) t.join();
    // Four threads times 10000 increments; any increment lost to a race would leave the count
    // short of 40000.
    EXPECT_EQ(counter, 40000);
}

TEST(UnfairLockDeathTest, MisuseStopsTheProcess) {
    // The threadsafe style re-runs the test binary for each death check, which death tests need in
    // a process that already has threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            UnfairLock lock;
            lock.lock();
            lock.lock();
        },
        "taken again");
    EXPECT_DEATH(
        {
            UnfairLock lock;
            lock.unlock();
        },
        "does not hold");
}

TEST(Once, RunsUntilTheFirstNormalCompletion) {
    Once once;
    int calls = 0;
    auto failFirst = [&] {
        if (++calls == 1) throw Boom();
    };
    // A throwing body does not mark the Once as done, so the next run calls it again; after the
    // first normal return, run no longer calls anything, which leaves calls at 2.
    EXPECT_THROW(once.run(failFirst), Boom);
    EXPECT_FALSE(once.already());
    EXPECT_NO_THROW(once.run(failFirst));
    EXPECT_TRUE(once.already());
    once.run(failFirst);
    EXPECT_EQ(calls, 2);

    Once fresh;
    int first = 0, second = 0;
    fresh.run([&] { ++first; });
    fresh.run([&] { ++second; });
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);

    fresh.setAlready(false);  // the flag can be reset from outside
    fresh.run([&] { ++second; });
    EXPECT_EQ(second, 1);
}

TEST(SynchronizedValue, MutateStoresAndReturnsTheResult) {
    SynchronizedValue<std::string> value("a");
    // mutate hands the transform a copy, stores the result and returns it.
    EXPECT_EQ(value.mutate([](std::string s) { return s + "b"; }), "ab");
    EXPECT_EQ(value.wrappedValue(), "ab");
    value.setWrappedValue("z");
    EXPECT_EQ(value.wrappedValue(), "z");
    // A throwing transform leaves the value as it was.
    EXPECT_THROW(value.mutate([](std::string) -> std::string { throw Boom(); }), Boom);
    EXPECT_EQ(value.wrappedValue(), "z");
}

TEST(SynchronizedValue, TransformMayReadTheValueAndItsResultWins) {
    SynchronizedValue<int> value(5);
    // The transform can read and write the value from inside because the lock is recursive, but
    // its return value is stored last: 5 + 5 = 10 replaces the 100 written inside.
    const int stored = value.mutate([&](int v) {
        const int seen = value.wrappedValue();  // the lock is recursive
        value.setWrappedValue(100);             // overwritten by the result
        return v + seen;
    });
    EXPECT_EQ(stored, 10);
    EXPECT_EQ(value.wrappedValue(), 10);
}

TEST(SynchronizedValue, ConcurrentMutateLosesNoChange) {
    SynchronizedValue<int> value(0);
    auto addThousand = [&] {
        for (int i = 0; i < 1000; ++i) value.mutate([](int v) { return v + 1; });
    };
    std::thread a(addThousand), b(addThousand);
    a.join();
    b.join();
    // Each read-and-write runs as one locked step, so the two threads' 1000 increments add up to
    // exactly 2000.
    EXPECT_EQ(value.wrappedValue(), 2000);
}

}  // namespace
}  // namespace vx
