/*
 * Checks that the scheduler dependencies resolve to fixed behaviour in the live, preview and test
 * contexts alike. The global scheduler runs work later, on a thread other than the caller's, on
 * the user-initiated global queue. The main scheduler runs work before `schedule` returns. The
 * global queue is tagged once with a queue-specific marker so that a scheduled closure can report
 * where it ran. Overrides made with `withDependencies` are picked up by `VXScheduler` and
 * `receiveOnMainScheduler` when they are read, and values taken earlier keep the live scheduler.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "StreamRecorder.hpp"
#include "Util/Combine/Dep+Scheduler.hpp"
#include "combine/Combine.hpp"
#include "combine/TestScheduler.hpp"
#include "dependencies/WithDependencies.hpp"
#include "dispatch/RunLoop.hpp"

namespace vx {
namespace {

using combine::SchedulerStride;
using dispatch::DispatchQueue;
using testing::pumpMainUntil;

// Polls `done` about every millisecond for up to five seconds. A false result means the deadline
// passed, and callers turn it into a fatal assertion instead of hanging.
bool waitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The function-local statics make `setSpecific` run once, on first use. The comma expression lets
// that call initialise a bool. The value 7 is only compared back in `expectGlobalBehaviour`.
const dispatch::DispatchSpecificKey<int>& userInitiatedMarker() {
    static const dispatch::DispatchSpecificKey<int> key;
    static const bool marked = (DispatchQueue::global(dispatch::QoS::userInitiated).setSpecific(key, 7), true);
    (void)marked;
    return key;
}

// What the global scheduler does: runs later, on the user-initiated global queue.
void expectGlobalBehaviour(const combine::AnyScheduler& scheduler) {
    const auto& marker = userInitiatedMarker();
    std::atomic<bool> ran{false}, onUserInitiated{false}, onCaller{false};
    const auto caller = std::this_thread::get_id();
    // `ran` is stored last, so once the wait sees it, the other two flags already hold what the
    // closure found.
    scheduler.schedule([&] {
        onUserInitiated = DispatchQueue::currentSpecific(marker) == 7;
        onCaller = std::this_thread::get_id() == caller;
        ran = true;
    });
    ASSERT_TRUE(waitUntil([&] { return ran.load(); }));
    EXPECT_TRUE(onUserInitiated.load());
    EXPECT_FALSE(onCaller.load());
}

// What the main scheduler does: inline on the main thread.
void expectMainBehaviour(const combine::AnyScheduler& scheduler) {
    bool ran = false;
    // There is no wait here, so this passes only if the scheduler runs the closure before
    // `schedule` returns on the calling thread.
    scheduler.schedule([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(SchedulerDependencies, LiveValuesInEveryContext) {
    // All three contexts are tried, so none of them may swap in a test or preview scheduler by
    // default.
    for (auto context : {deps::DependencyContext::live, deps::DependencyContext::preview, deps::DependencyContext::test}) {
        deps::DependencyValues values;
        values.setContext(context);
        deps::withDependencies(values, [&] {
            expectGlobalBehaviour(globalScheduler());
            expectMainBehaviour(mainScheduler());
            expectGlobalBehaviour(VXScheduler::global());
            expectMainBehaviour(VXScheduler::main());
        });
    }
}

TEST(SchedulerDependencies, GlobalSchedulerRunsOnTheUserInitiatedQueue) {
    expectGlobalBehaviour(combine::AnyScheduler(GlobalScheduler{}));
    GlobalScheduler scheduler;
    // Besides the behaviour, checks that the wrapped queue is the user-initiated global queue
    // itself.
    EXPECT_EQ(scheduler.scheduler, DispatchQueue::global(dispatch::QoS::userInitiated));
}

TEST(VXScheduler, KeepsTheSchedulerItWasTakenFrom) {
    combine::TestScheduler test;
    // Read outside the override, so at the end it must still behave like the live global
    // scheduler.
    auto before = VXScheduler::global();
    deps::withDependencies([&](deps::DependencyValues& values) { globalScheduler.set(values, test); }, [&] {
        auto after = VXScheduler::global();
        int ran = 0;
        after.schedule([&] { ++ran; });
        // The `TestScheduler` runs nothing until `advance`, which shows that `after` wraps the
        // override.
        EXPECT_EQ(ran, 0);
        test.advance();
        EXPECT_EQ(ran, 1) << "taken after the override: the replacement";
        EXPECT_EQ(after.now(), test.now());
        expectGlobalBehaviour(before);
    });
}

TEST(ReceiveOnMainScheduler, InlineOnMainLaterFromElsewhere) {
    combine::PassthroughSubject<int> subject;
    std::vector<int> got;
    std::atomic<bool> allOnMain{true};
    auto handle = subject | receiveOnMainScheduler() | combine::sink([&](int v) {
                      if (!DispatchQueue::isMain()) allOnMain = false;
                      got.push_back(v);
                  });
    // A send on this thread is delivered inline. A send from another thread is handed to the main
    // queue, so `got` keeps one element until `pumpMainUntil` runs this thread's run loop.
    subject.send(1);
    EXPECT_EQ(got, (std::vector<int>{1}));
    std::thread([&] { subject.send(2); }).join();
    EXPECT_EQ(got.size(), 1u);
    ASSERT_TRUE(pumpMainUntil([&] { return got.size() == 2; }));
    EXPECT_TRUE(allOnMain.load());
}

TEST(ReceiveOnMainScheduler, ReadsTheSchedulerWhenApplied) {
    combine::TestScheduler test;
    combine::PassthroughSubject<int> subject;
    std::vector<int> got;
    combine::AnyCancellable handle([] {});
    deps::withDependencies([&](deps::DependencyValues& values) { mainScheduler.set(values, test); }, [&] {
        // The pipeline is built inside the override but fed after it ends. The value still waits
        // for `test.advance()`, so the scheduler is read when the operator is applied, not when
        // values arrive.
        handle = subject | receiveOnMainScheduler() | combine::sink([&](int v) { got.push_back(v); });
    });
    subject.send(1);
    EXPECT_TRUE(got.empty());
    test.advance();
    EXPECT_EQ(got, (std::vector<int>{1}));
}

} // namespace
} // namespace vx
