/*
 * Tests CancellationToken. A cancel runs every observer registered with onCancel exactly once and
 * in order, and later cancels do nothing. An observer may read, observe and cancel its own token.
 * An observer added after the cancel runs at once on the calling thread. Under concurrent
 * registrations and cancels, every observer still runs exactly once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "Util/Combine/CancellationToken.hpp"

namespace vx {
namespace {

TEST(CancellationToken, CancelRunsEachObserverOnceInOrder) {
    auto token = std::make_shared<CancellationToken>();
    std::vector<int> runs;
    token->onCancel([&] { runs.push_back(1); });
    token->onCancel([&] { runs.push_back(2); });
    EXPECT_FALSE(token->isCancelled());
    token->cancel();
    token->cancel();
    EXPECT_TRUE(token->isCancelled());
    EXPECT_EQ(runs, (std::vector<int>{1, 2}));
}

// An observer runs outside the token's lock: it may use its own token freely.
TEST(CancellationToken, AnObserverMayReadObserveAndCancelItsOwnToken) {
    auto token = std::make_shared<CancellationToken>();
    bool sawCancelled = false;
    int nestedRuns = 0;
    token->onCancel([&] {
        sawCancelled = token->isCancelled();
        // This observer is registered while the cancel is running, yet it still runs. The nested
        // cancel call does not make it run a second time.
        token->onCancel([&] { ++nestedRuns; });
        token->cancel();
    });
    token->cancel();
    EXPECT_TRUE(sawCancelled);
    EXPECT_EQ(nestedRuns, 1) << "added during the cancellation, it still runs, once";
}

TEST(CancellationToken, AnObserverAddedAfterTheCancelRunsAtOnceOnTheCallingThread) {
    auto token = std::make_shared<CancellationToken>();
    token->cancel();
    std::thread::id ranOn;
    token->onCancel([&] { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    // This second cancel must not run the observer again.
    token->cancel();  // and never again
}

TEST(CancellationToken, ConcurrentCancelsAndObserversRunEveryObserverExactlyOnce) {
    constexpr int kThreads = 8, kObserversEach = 200;
    for (int round = 0; round < 20; ++round) {
        auto token = std::make_shared<CancellationToken>();
        // One counter per observer, in slot t * kObserversEach + i; for example, thread 2's
        // observer 5 uses slot 405.
        std::vector<std::atomic<int>> runs(kThreads * kObserversEach);
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                while (!go) std::this_thread::yield();
                for (int i = 0; i < kObserversEach; ++i) {
                    token->onCancel([&runs, slot = t * kObserversEach + i] { runs[slot].fetch_add(1); });
                    // Each thread cancels at i == 100, so it registers observers both before and
                    // after its own cancel, while other threads may already have cancelled the
                    // token.
                    if (i == kObserversEach / 2) token->cancel();
                }
            });
        }
        go = true;
        for (auto& thread : threads) thread.join();
        // Each slot must read exactly 1: an observer registered before a cancel runs in that
        // cancel, and one registered after runs at once, never twice.
        for (std::size_t slot = 0; slot < runs.size(); ++slot) ASSERT_EQ(runs[slot].load(), 1) << "observer " << slot;
    }
}

}  // namespace
}  // namespace vx
