/*
 * Checks the bridges between publishers and tasks. asyncFuture and asyncThrowingFuture start a
 * task at once on the global queue and replay its single result to each subscriber. flatMap runs a
 * task per value and emits each result when that task ends. asAsyncStream and
 * asAsyncThrowingStream turn a publisher into a stream that is read with co_await, and firstValue
 * and ReadOnlySubject::values build on those streams. blockingWait runs a task to its end on the
 * test thread, and drain collects a stream into strings, closing with "end" or "threw" and the
 * message.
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

#include "../../platform/tasks/TestSupport.hpp"
#include "StreamRecorder.hpp"
#include "Util/Combine/AsyncBridging.hpp"
#include "Util/Combine/ReadOnlySubject.hpp"
#include "combine/Combine.hpp"
#include "tasks/BlockingWait.hpp"

namespace vx {
namespace {

using tasks::AsyncStream;
using tasks::AsyncThrowingStream;
using tasks::blockingWait;
using tasks::Task;
using tasks::testing::drain;
using tasks::testing::onGlobalQueueThread;
using testing::Events;
using testing::StreamRecorder;

struct Boom : std::runtime_error {
    using std::runtime_error::runtime_error;
    // Errors compare by their message text, so two Booms made from the same text are equal.
    friend bool operator==(const Boom& a, const Boom& b) { return std::string(a.what()) == b.what(); }
};

TEST(AsyncFuture, StartsWithNobodySubscribedOffTheCreatingThreadAndKeepsTheResult) {
    std::promise<bool> ran;
    // The promise lets the test block until the task has run. This proves the task started before
    // anyone subscribed, and it reports whether it ran on a global-queue thread.
    auto future = asyncFuture([&ran]() -> Task<int> {
        ran.set_value(onGlobalQueueThread());
        co_return 42;
    });
    EXPECT_TRUE(ran.get_future().get()) << "ran on a global-queue thread before any subscriber";
    // Two subscribers in turn each get 42 and a finish, so the result is kept rather than run
    // again.
    for (int subscriber = 0; subscriber < 2; ++subscriber) {
        auto recorder = StreamRecorder<int, combine::Never>::make();
        future.subscribe(recorder);
        ASSERT_TRUE(recorder->waitForEvents(3));
        EXPECT_EQ(recorder->events(), (Events{"sub", "42", "finished"}));
    }
}

TEST(AsyncThrowingFuture, AThrowIsTheFailureErased) {
    // The throw comes before co_return, so the task never produces a value. It must arrive as an
    // ErasedError holding the Boom.
    auto failing = asyncThrowingFuture([]() -> Task<int> {
        throw Boom("no");
        co_return 0;
    });
    std::promise<std::optional<ErasedError>> failure;
    auto handle = failing | combine::sink(
                                [&](combine::Completion<ErasedError> c) {
                                    // The promise is set once, by the completion. Values are
                                    // ignored here.
                                    failure.set_value(c.isFailure() ? std::optional(c.error()) : std::nullopt);
                                },
                                [](int) {});
    auto error = failure.get_future().get();
    ASSERT_TRUE(error);
    ASSERT_TRUE(error->is<Boom>());
    EXPECT_STREQ(error->as<Boom>()->what(), "no");

    auto recorder = StreamRecorder<int, ErasedError>::make();
    asyncThrowingFuture([]() -> Task<int> { co_return 1; }).subscribe(recorder);
    ASSERT_TRUE(recorder->waitForEvents(3));
    EXPECT_EQ(recorder->events(), (Events{"sub", "1", "finished"}));
}

// Value 1's work waits for a gate that opens only after value 2 was delivered.
TEST(AsyncFlatMap, DeliversInTheOrderTheWorkFinishes) {
    auto gate = std::make_shared<std::optional<AsyncStream<int>::Continuation>>();
    // The stream's builder stores its continuation in gate. Yielding on it later is what lets
    // value 1's work go on.
    auto gated = std::make_shared<AsyncStream<int>>([gate](AsyncStream<int>::Continuation c) { gate->emplace(c); });
    combine::PassthroughSubject<int> upstream;
    auto recorder = StreamRecorder<int, combine::Never>::make();
    (upstream | flatMap([gated](int v) -> Task<int> {
         if (v == 1) co_await gated->next();
         co_return v * 10;
     })).subscribe(recorder);

    upstream.send(1);
    upstream.send(2);
    // Two events, "sub" and "20", show that value 2's result was delivered while value 1's work
    // was still blocked.
    ASSERT_TRUE(recorder->waitForEvents(2));
    (*gate)->yield(0);
    // The finish is sent after the gate opens. "finished" must still come after "10", so flatMap
    // waits for pending work before finishing.
    upstream.sendFinished();
    ASSERT_TRUE(recorder->waitForEvents(4));
    EXPECT_EQ(recorder->events(), (Events{"sub", "20", "10", "finished"}));
}

TEST(AsyncFlatMap, AThrowFailsTheStreamAndLaterValuesAreDropped) {
    combine::PassthroughSubject<int, ErasedError> upstream;
    auto recorder = StreamRecorder<int, ErasedError>::make();
    (upstream | flatMap([](int v) -> Task<int> {
         if (v == 2) throw Boom("two");
         co_return v;
     })).subscribe(recorder);

    upstream.send(1);
    // Waiting for "1" before sending 2 fixes the order, so the failure cannot overtake the first
    // result.
    ASSERT_TRUE(recorder->waitForEvents(2));
    upstream.send(2);
    ASSERT_TRUE(recorder->waitForEvents(3));
    upstream.send(3);
    // After the failure the subject has no subscriber left. Value 3 therefore reaches nobody.
    EXPECT_EQ(upstream.subscriberCount(), 0u) << "the failure cancelled the upstream";
    EXPECT_EQ(recorder->events(), (Events{"sub", "1", "failure"}));
}

// combine::flatMap and this flatMap live side by side: a function returning a task
// picks this one, one returning a publisher the other.
TEST(AsyncFlatMap, OverloadsWithThePublisherFlatMap) {
    using namespace combine;
    PassthroughSubject<int> upstream;
    auto recorder = StreamRecorder<int, Never>::make();
    (upstream | flatMap([](int v) { return Just<int>{v + 1}; }) | flatMap([](int v) -> Task<int> { co_return v * 2; }))
        .subscribe(recorder);
    upstream.send(1);
    ASSERT_TRUE(recorder->waitForEvents(2));
    EXPECT_EQ(recorder->events(), (Events{"sub", "4"}));
    // The subject never finishes, so the subscription is ended by hand.
    recorder->cancel();
}

Task<std::size_t> readTwoThenLeave(combine::PassthroughSubject<int> subject) {
    {
        // The three sends are buffered in the stream before it is read. The loop stops at 2,
        // leaving 3 unread, and the braces destroy the stream before the count is taken.
        auto stream = subject | asAsyncStream();
        subject.send(1);
        subject.send(2);
        subject.send(3);
        while (auto v = co_await stream.next()) {
            if (*v == 2) break;
        }
    }
    co_return subject.subscriberCount();
}

TEST(AsAsyncStream, LeavingTheLoopCancelsTheSubscription) {
    combine::PassthroughSubject<int> subject;
    // A count of 0 shows that destroying the stream ended its subscription.
    EXPECT_EQ(blockingWait(readTwoThenLeave(subject)), 0u);
}

// The same failing publisher: the throwing stream throws after the values, the plain
// one ends after them. An ErasedError is thrown as what it erased.
TEST(AsAsyncStream, AFailureEndsThePlainStreamAndIsThrownByTheThrowingOne) {
    combine::PassthroughSubject<int, Boom> typed;
    auto plain = typed | asAsyncStream();
    auto throwing = typed | asAsyncThrowingStream();
    combine::PassthroughSubject<int, ErasedError> erased;
    auto throwingErased = erased | asAsyncThrowingStream();
    for (int v : {1, 2}) {
        typed.send(v);
        erased.send(v);
    }
    // Both values are buffered before the failure, so each stream yields 1 and 2 before it ends or
    // throws.
    typed.send(combine::Completion<Boom>::failure(Boom("bad")));
    erased.send(combine::Completion<ErasedError>::failure(ErasedError::of(Boom("erased"))));
    EXPECT_EQ(blockingWait(drain(plain)), (Events{"1", "2", "end"}));
    EXPECT_EQ(blockingWait(drain(throwing)), (Events{"1", "2", "threw bad"}));
    EXPECT_EQ(blockingWait(drain(throwingErased)), (Events{"1", "2", "threw erased"}));
}

// Just and Fail complete inside the subscription, before the handle is stored.
TEST(AsAsyncStream, OverPublishersDoneDuringTheSubscription) {
    auto just = combine::Just<int>{5} | asAsyncStream();
    EXPECT_EQ(blockingWait(drain(just)), (Events{"5", "end"}));
    auto failed = combine::Fail<int, Boom>{Boom("at once")} | asAsyncThrowingStream();
    EXPECT_EQ(blockingWait(drain(failed)), (Events{"threw at once"}));
    auto unread = combine::Just<int>{6} | asAsyncStream();  // never read: let go with an element buffered
}

TEST(AsAsyncStream, AConsumerWaitingForAMainThreadSendResumesOnTheGlobalQueue) {
    combine::PassthroughSubject<int> subject;
    auto stream = subject | asAsyncStream();
    // The send runs while the consumer is already waiting. elsewhere must be true because the
    // waiting consumer resumes on the global queue, not inside the send.
    auto [element, elsewhere] = tasks::testing::nextAfterWaiting(stream, [&] { subject.send(7); });
    EXPECT_EQ(element, 7);
    EXPECT_TRUE(elsewhere);
}

TEST(FirstValue, TakesOneElementAndLeavesTheRest) {
    combine::PassthroughSubject<int> subject;
    auto stream = subject | asAsyncStream();
    for (int v : {1, 2, 3}) subject.send(v);
    subject.sendFinished();
    // firstValue takes only 1. The buffered 2, 3 and the end stay in the stream for drain.
    EXPECT_EQ(blockingWait(firstValue(stream)), 1);
    EXPECT_EQ(blockingWait(drain(stream)), (Events{"2", "3", "end"}));

    auto empty = combine::Empty<int, combine::Never>{} | asAsyncStream();
    // A publisher that finishes with no value gives nullopt.
    EXPECT_EQ(blockingWait(firstValue(empty)), std::nullopt);
}

TEST(ReadOnlySubjectValues, GiveTheCurrentValueFirstThenEveryChange) {
    combine::CurrentValueSubject<int> source(1);
    ReadOnlySubject<int> subject(source);
    {
        // values() subscribes at once. The current 1 and the later 2 and 3 are therefore buffered
        // before the first read.
        auto values = subject.values();
        source.send(2);
        source.send(3);
        auto firstThree = [](AsyncStream<int>& s) -> Task<Events> {
            Events seen;
            for (int i = 0; i < 3; ++i) seen.push_back(std::to_string(*co_await s.next()));
            co_return seen;
        };
        EXPECT_EQ(blockingWait(firstThree(values)), (Events{"1", "2", "3"}));
        // While the stream is alive it holds exactly one subscription on the source.
        EXPECT_EQ(source.subscriberCount(), 1u);
    }
    EXPECT_EQ(source.subscriberCount(), 0u) << "letting go of the stream ends its subscription";
}

}  // namespace
}  // namespace vx
