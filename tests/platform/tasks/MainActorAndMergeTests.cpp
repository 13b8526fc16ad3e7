#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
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
    std::atomic<int> runs{0};
    std::atomic<bool> onCancellingThread{false};
    std::thread::id cancelling;
};

// Waits for the stream's next element with a handler installed.
Task<std::optional<int>> guardedNext(AsyncStream<int>& stream, HandlerRuns& seen, std::atomic<bool>& waiting) {
    auto operation = [](AsyncStream<int>& s, std::atomic<bool>& w) -> Task<std::optional<int>> {
        w = true;
        co_return co_await s.next();
    };
    co_return co_await withTaskCancellationHandler(operation(stream, waiting), [&seen] {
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
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    handle.cancel();
    EXPECT_EQ(seen.runs.load(), 1);
    EXPECT_TRUE(seen.onCancellingThread.load());
    EXPECT_EQ(result.get_future().get(), std::nullopt);
}

Task<int> cancelledOnEntry(std::optional<TaskHandle>& self, std::atomic<bool>& started, std::atomic<bool>& ranBeforeOperation) {
    while (!started) std::this_thread::yield();
    self->cancel();
    std::atomic<bool> handled{false};
    co_await withTaskCancellationHandler(
        [](std::atomic<bool>& h, std::atomic<bool>& before) -> Task<> {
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
    started = true;
    done.get_future().get();
    EXPECT_TRUE(ranBefore.load());

    std::atomic<int> runs{0};
    std::promise<void> finished;
    auto handle = spawn(withTaskCancellationHandler([]() -> Task<int> { co_return 1; }(), [&runs] { ++runs; }),
                        [&](Outcome<int>) { finished.set_value(); });
    finished.get_future().get();
    handle.cancel();
    EXPECT_EQ(runs.load(), 0);
}

// The main actor.

Task<std::vector<bool>> hopTwice() {
    std::vector<bool> onMain{dispatch::isMainThread()};
    co_await onMainActor();
    onMain.push_back(dispatch::isMainThread());
    co_await onMainActor();  // there already: goes on at once
    onMain.push_back(dispatch::isMainThread());
    co_return onMain;
}

TEST(MainActor, AHopGoesOnOnTheMainThread) {
    EXPECT_EQ(blockingWait(hopTwice()), (std::vector{false, true, true}));
}

// Merged streams.

Task<std::multiset<int>> collect(AsyncStream<int> stream) {
    std::multiset<int> seen;
    while (auto element = co_await stream.next()) seen.insert(*element);
    co_return seen;
}

TEST(Merge, GivesTheElementsOfBothAndEndsWhenBothEnd) {
    auto [first, feedFirst] = makeStream<AsyncStream<int>>();
    auto [second, feedSecond] = makeStream<AsyncStream<int>>();
    for (int i = 0; i < 100; ++i) feedFirst.yield(i);
    feedFirst.finish();
    std::thread producer([feed = feedSecond] {
        for (int i = 100; i < 200; ++i) feed.yield(i);
        feed.finish();
    });
    const auto seen = blockingWait(collect(merge(std::move(first), std::move(second))));
    producer.join();
    std::multiset<int> expected;
    for (int i = 0; i < 200; ++i) expected.insert(i);
    EXPECT_EQ(seen, expected);
}

TEST(Merge, CancellingTheConsumerEndsBothSources) {
    std::atomic<int> terminations{0};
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
    for (int i = 0; i < 2000 && terminations.load() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(terminations.load(), 2);
}

}  // namespace
}  // namespace vx::tasks
