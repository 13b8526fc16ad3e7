#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.hpp"
#include "tasks/AsyncStream.hpp"
#include "tasks/BlockingWait.hpp"
#include "tasks/Task.hpp"

namespace vx::tasks {
namespace {

// A stream whose termination handler counts its runs.
struct CountedStream {
    std::atomic<int> terminations{0};
    std::optional<AsyncStream<int>::Continuation> feed;
    std::optional<AsyncStream<int>> stream;

    explicit CountedStream(BufferingPolicy policy = BufferingPolicy::unbounded()) {
        stream.emplace(
            [this](AsyncStream<int>::Continuation k) {
                k.onTermination([this] { ++terminations; });
                feed.emplace(k);
            },
            policy);
    }
};

// Waits for one element, one task deeper than the spawned one, so cancellation has
// to reach the task being awaited.
Task<std::optional<int>> nextOf(AsyncStream<int>& stream) { co_return co_await stream.next(); }
Task<std::optional<int>> nestedNext(AsyncStream<int>& stream, std::atomic<bool>& waiting) {
    waiting = true;
    co_return co_await nextOf(stream);
}

// Spawns a consumer of `stream`; the future gives what its wait gave.
std::pair<TaskHandle, std::future<std::optional<int>>> spawnConsumer(AsyncStream<int>& stream,
                                                                      std::atomic<bool>& waiting) {
    auto done = std::make_shared<std::promise<std::optional<int>>>();
    auto future = done->get_future();
    auto handle = spawn(nestedNext(stream, waiting), [done](Outcome<std::optional<int>> o) { done->set_value(o.value()); });
    return {handle, std::move(future)};
}

TEST(TaskCancellation, EndsAPendingWaitWithNoneAndEndsTheStream) {
    CountedStream s;
    std::atomic<bool> waiting{false};
    auto [handle, result] = spawnConsumer(*s.stream, waiting);
    while (!waiting) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(handle.isCancelled());
    handle.cancel();
    EXPECT_TRUE(handle.isCancelled());
    ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(result.get(), std::nullopt);
    EXPECT_EQ(s.terminations, 1);
    s.feed->yield(3);  // after the end: dropped
    s.stream.reset();
    handle.cancel();  // a second cancel does nothing
    EXPECT_EQ(s.terminations, 1);
}

// A task cancelled before it asks for the next element gets none, even with elements buffered.
TEST(TaskCancellation, AWaitStartedAfterCancellingGivesNone) {
    CountedStream s;
    s.feed->yield(1);
    std::atomic<bool> go{false};
    auto consumer = [](AsyncStream<int>& stream, std::atomic<bool>& g) -> Task<std::optional<int>> {
        while (!g) std::this_thread::yield();
        co_return co_await stream.next();
    };
    std::promise<std::optional<int>> done;
    auto handle = spawn(consumer(*s.stream, go), [&done](Outcome<std::optional<int>> o) { done.set_value(o.value()); });
    handle.cancel();
    go = true;
    EXPECT_EQ(done.get_future().get(), std::nullopt);
    EXPECT_EQ(s.terminations, 1);
}

// Cancel races the producer 1,000 times: the wait ends once, with the element or none,
// and the stream's handler runs once.
TEST(TaskCancellation, RacingAYieldEndsTheWaitOnce) {
    for (int round = 0; round < 1000; ++round) {
        CountedStream s;
        std::atomic<bool> waiting{false};
        auto [handle, result] = spawnConsumer(*s.stream, waiting);
        while (!waiting) std::this_thread::yield();
        std::thread producer([k = *s.feed] { k.yield(8); });
        handle.cancel();
        producer.join();
        ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        const auto got = result.get();
        EXPECT_TRUE(!got || *got == 8);
        s.stream.reset();
        EXPECT_EQ(s.terminations, 1);
    }
}

TEST(AsyncStreamBuffering, NewestLimitKeepsOnlyTheNewestElements) {
    struct Case {
        std::size_t limit;
        std::vector<std::string> seen;
    };
    for (const Case& c : {Case{0, {"end"}}, Case{2, {"3", "4", "end"}}}) {
        SCOPED_TRACE(c.limit);
        std::optional<AsyncStream<int>::Continuation> feed;
        AsyncStream<int> bounded([&](AsyncStream<int>::Continuation k) { feed.emplace(k); },
                                 BufferingPolicy::bufferingNewest(c.limit));
        for (int i = 1; i <= 4; ++i) feed->yield(i);
        feed->finish();
        EXPECT_EQ(blockingWait(testing::drain(bounded)), c.seen);
    }
}

// With nothing kept, an element still reaches a consumer that waits for it, and the
// next one, sent before the consumer waits again, is dropped.
TEST(AsyncStreamBuffering, LimitZeroHandsOverOnlyToAWaitingConsumer) {
    std::optional<AsyncStream<int>::Continuation> feed;
    AsyncStream<int> stream([&](AsyncStream<int>::Continuation k) { feed.emplace(k); },
                            BufferingPolicy::bufferingNewest(0));
    auto [first, elsewhere] = testing::nextAfterWaiting(stream, [&] {
        feed->yield(1);
        feed->yield(2);  // the consumer has not taken 1 yet: nobody waits for 2
    });
    EXPECT_EQ(first, 1);
    auto [next, _] = testing::nextAfterWaiting(stream, [&] { feed->yield(3); });
    EXPECT_EQ(next, 3);
}

}  // namespace
}  // namespace vx::tasks
