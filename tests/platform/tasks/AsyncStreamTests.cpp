/*
 * Tests `AsyncStream` and `AsyncThrowingStream`. `makeStream` gives a stream and its
 * `Continuation`, and `testing::drain`, run by `blockingWait`, reads until the end and reports
 * each element, a thrown failure or the end as text. The cases cover: delivering buffered elements
 * before a single end; running the termination handler exactly once, whether the producer finishes
 * or the consumer drops the stream; releasing buffered elements when the stream is destroyed;
 * resuming a waiting consumer on another thread; and keeping order with a concurrent producer.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.hpp"
#include "tasks/AsyncStream.hpp"
#include "tasks/BlockingWait.hpp"

namespace vx::tasks {
namespace {

using testing::makeStream;

using testing::drain;

// A distinct exception type whose message follows "threw" in what `drain` reports.
struct Broken : std::runtime_error {
    using std::runtime_error::runtime_error;
};

TEST(AsyncStream, GivesTheBufferedElementsThenTheEndAndStaysEnded) {
    auto [stream, feed] = makeStream<AsyncStream<int>>();
    feed.yield(1);
    feed.yield(2);
    feed.finish();
    feed.yield(3);  // after the end: dropped
    using Seen = std::vector<std::string>;
    EXPECT_EQ(blockingWait(drain(stream)), (Seen{"1", "2", "end"}));
    // Draining again gives only the end: an ended stream stays ended.
    EXPECT_EQ(blockingWait(drain(stream)), (Seen{"end"}));
}

TEST(AsyncThrowingStream, ThrowsItsFailureAfterTheBufferedElementsThenEnds) {
    auto [stream, feed] = makeStream<AsyncThrowingStream<int>>();
    feed.yield(1);
    feed.yield(2);
    feed.finish(std::make_exception_ptr(Broken("late")));
    feed.finish(std::make_exception_ptr(Broken("second end ignored")));
    using Seen = std::vector<std::string>;
    EXPECT_EQ(blockingWait(drain(stream)), (Seen{"1", "2", "threw late"}));
    // The failure is thrown once; later reads see a plain end.
    EXPECT_EQ(blockingWait(drain(stream)), (Seen{"end"}));
}

// The termination handler runs once, whichever end comes first and however many follow.
TEST(AsyncStream, TerminationHandlerRunsOnceAtTheFirstEnd) {
    struct Case {
        const char* name;
        bool finishFirst;
    };
    for (const Case& c : {Case{"producer finishes", true}, Case{"consumer lets go", false}}) {
        SCOPED_TRACE(c.name);
        int runs = 0;
        std::optional<AsyncStream<int>::Continuation> feed;
        {
            // The build closure runs during construction, so `feed` is set before it is used
            // below.
            AsyncStream<int> stream([&](AsyncStream<int>::Continuation k) {
                k.onTermination([&] { ++runs; });
                feed.emplace(k);
            });
            if (c.finishFirst) {
                feed->finish();
                EXPECT_EQ(runs, 1) << "runs at finish, before the consumer reads the end";
            }
        }
        // After the stream is gone, a second finish and a yield leave the handler count at 1.
        feed->finish();
        feed->yield(9);
        EXPECT_EQ(runs, 1);
        int late = 0;
        feed->onTermination([&] { ++late; });
        EXPECT_EQ(late, 1) << "a handler set after the end runs at once";
    }
}

TEST(AsyncStream, LettingGoReleasesTheBufferedElements) {
    auto element = std::make_shared<int>(5);
    std::optional<AsyncStream<std::shared_ptr<int>>::Continuation> feed;
    {
        auto [stream, k] = makeStream<AsyncStream<std::shared_ptr<int>>>();
        feed.emplace(k);
        feed->yield(element);
        // Two owners: the local pointer and the copy buffered in the stream.
        EXPECT_EQ(element.use_count(), 2);
    }
    // Destroying the stream frees its buffer and the copy in it.
    EXPECT_EQ(element.use_count(), 1);
    feed->yield(element);
    EXPECT_EQ(element.use_count(), 1) << "nobody reads it any more";
}

// The producer is this (main) thread; the consumer must go on elsewhere.
TEST(AsyncStream, AWaitingConsumerResumesOnAGlobalQueueThread) {
    auto [stream, feed] = makeStream<AsyncStream<int>>();
    // The helper gives the element and whether the consumer resumed on another thread; the
    // producer lambda holds its own copy of the continuation.
    auto [element, elsewhere] = testing::nextAfterWaiting(stream, [k = feed] { k.yield(4); });
    EXPECT_EQ(element, 4);
    EXPECT_TRUE(elsewhere);
}

// A producer thread and the consumer race on the buffer and the wait: nothing is
// lost, duplicated or reordered.
TEST(AsyncStream, ElementsFromAnotherThreadArriveInOrder) {
    constexpr int kCount = 20'000;
    auto [stream, feed] = makeStream<AsyncStream<int>>();
    std::thread producer([k = feed] {
        for (int i = 0; i < kCount; ++i) k.yield(i);
        k.finish();
    });
    auto consume = [](AsyncStream<int>& s) -> Task<bool> {
        int expected = 0;
        while (auto v = co_await s.next()) {
            // Each element must equal the count seen so far, so any loss, repeat or reorder
            // returns false.
            if (*v != expected++) co_return false;
        }
        co_return expected == kCount;
    };
    EXPECT_TRUE(blockingWait(consume(stream)));
    producer.join();
}

TEST(AsyncStream, ConsumerLettingGoWhileTheProducerYieldsRunsTheHandlerOnce) {
    for (int round = 0; round < 50; ++round) {
        std::atomic<int> runs{0};
        std::optional<AsyncStream<int>::Continuation> feed;
        auto stream = std::make_unique<AsyncStream<int>>([&](AsyncStream<int>::Continuation k) {
            k.onTermination([&] { runs.fetch_add(1); });
            feed.emplace(k);
        });
        // The producer copies the continuation so it outlives the stream, and `stream.reset()`
        // below races its yields.
        std::thread producer([k = *feed] {
            for (int i = 0; i < 1000; ++i) k.yield(i);
            k.finish();
        });
        stream.reset();
        producer.join();
        // One run across the drop, the concurrent yields and the later finish, in each of 50
        // rounds.
        EXPECT_EQ(runs.load(), 1);
    }
}

}  // namespace
}  // namespace vx::tasks
