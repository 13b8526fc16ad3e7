/*
 * Checks that andThen turns a completable that only finishes into a single-value publisher. Its
 * function runs once after a finish and never after a failure, whether the finish is sent
 * synchronously, from a spawned thread or from the global dispatch queue. It also checks that
 * mapResult maps each upstream value through a function that returns a Result and passes the
 * downstream's demand answers back up. On the first failed Result, mapResult cancels the upstream
 * once, fails downstream once and drops everything after it. Several tests take the
 * MapResultSubscriber out of ManualPublisher's state so they can call receive and cancel directly,
 * including from a second thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "StreamRecorder.hpp"
#include "Util/Combine/AndThen.hpp"
#include "Util/Combine/Completable.hpp"
#include "Util/Combine/MapResult.hpp"
#include "Util/Combine/Single.hpp"
#include "Util/Combine/SubscriptionStatus.hpp"
#include "combine/Combine.hpp"
#include "dispatch/DispatchQueue.hpp"

namespace vx {
namespace {

using combine::Never;
using testing::Events;
using testing::ManualPublisher;
using testing::StreamRecorder;
using testing::TestError;
using Demand = combine::Demand;
using CompletableE = Publishers::Completable<TestError>;
using Subject = combine::PassthroughSubject<int, TestError>;
using Manual = ManualPublisher<int, TestError>;
using MapToText = Publishers::MapResult<std::string, Manual>;

// AndThen over a completable counts as a single publisher but not a maybe publisher. MapResult
// keeps its upstream's kind: over Just it is both, and over a subject it is neither.
static_assert(IsSinglePublisher<Publishers::AndThen<int, CompletableE>>);
static_assert(!IsMaybePublisher<Publishers::AndThen<int, CompletableE>>);
static_assert(IsSinglePublisher<Publishers::MapResult<int, combine::Just<int>>>);
static_assert(IsMaybePublisher<Publishers::MapResult<int, combine::Just<int>>>);
static_assert(!IsSinglePublisher<Publishers::MapResult<int, Subject>>);
static_assert(!IsMaybePublisher<Publishers::MapResult<int, Subject>>);

template <class P>
concept CanAndThen = requires(P p) { p | andThenJust(1); };
// The andThenJust step only compiles over a completable; over a subject that can send values it is
// rejected.
static_assert(CanAndThen<CompletableE> && !CanAndThen<Subject>);

// Sends its completion from another thread after subscription.
CompletableE completeOnThread(std::shared_ptr<std::vector<std::thread>> threads, bool fails) {
    // The sending thread is pushed into the shared vector instead of detached, so the test can
    // join it after the events arrive. The returned cancellable is empty, so cancelling cannot
    // stop the send.
    return CompletableE::create([threads, fails](CompletableE::Subscriber s) {
        threads->emplace_back([s, fails] {
            if (fails) s.send(combine::Completion<TestError>::failure(TestError{"E"}));
            else s.send(combine::Completion<TestError>::finished());
        });
        return combine::AnyCancellable([] {});
    });
}

// Works the same as completeOnThread, but the completion is sent from the global queue, so there
// is no thread to join.
CompletableE completeOnGlobalQueue(bool fails) {
    return CompletableE::create([fails](CompletableE::Subscriber s) {
        dispatch::DispatchQueue::global().async([s, fails] {
            if (fails) s.send(combine::Completion<TestError>::failure(TestError{"E"}));
            else s.send(combine::Completion<TestError>::finished());
        });
        return combine::AnyCancellable([] {});
    });
}

TEST(AndThen, ProducesOneValueAfterTheFinishOnly) {
    enum class Source { Sync, Thread, GlobalQueue };
    struct Case {
        Source source;
        bool fails;
        Events expected;
        int produced;
    };
    // A finish must give "42" then "finished" with the function called once. A failure must pass
    // through as "failure(E)" with the function never called.
    for (const auto& c : {Case{Source::Sync, false, {"sub", "42", "finished"}, 1},
                          Case{Source::Sync, true, {"sub", "failure(E)"}, 0},
                          Case{Source::Thread, false, {"sub", "42", "finished"}, 1},
                          Case{Source::Thread, true, {"sub", "failure(E)"}, 0},
                          Case{Source::GlobalQueue, false, {"sub", "42", "finished"}, 1},
                          Case{Source::GlobalQueue, true, {"sub", "failure(E)"}, 0}}) {
        auto threads = std::make_shared<std::vector<std::thread>>();
        CompletableE upstream = c.source == Source::Sync
                                    ? (c.fails ? CompletableE::error(TestError{"E"}) : CompletableE::complete())
                                    : c.source == Source::Thread ? completeOnThread(threads, c.fails)
                                                                 : completeOnGlobalQueue(c.fails);
        // The counter is atomic and shared because in the thread and queue cases the function runs
        // on another thread.
        auto produced = std::make_shared<std::atomic<int>>(0);
        auto recorder = StreamRecorder<int, TestError>::make();
        (upstream | andThen([produced] {
             ++*produced;
             return 42;
         })).subscribe(recorder);
        // The asynchronous cases deliver later, so the test waits for the expected count first.
        // Joining comes after the wait and before the vector is destroyed, since destroying a
        // joinable std::thread terminates the program.
        EXPECT_TRUE(recorder->waitForEvents(c.expected.size()));
        for (auto& t : *threads) t.join();
        EXPECT_EQ(recorder->events(), c.expected);
        EXPECT_EQ(produced->load(), c.produced);
    }
}

TEST(AndThen, ValueIsSentWhateverTheDemandAndCopiedForEachSubscriber) {
    auto andThenText = CompletableE::complete() | andThenJust(std::string("v"));
    // The value is sent even to a recorder that asked for nothing. The same publisher is
    // subscribed twice, and each subscriber gets its own "v".
    for (Demand initial : {Demand::none(), Demand::max(1)}) {
        auto recorder = StreamRecorder<std::string, TestError>::make(initial);
        andThenText.subscribe(recorder);
        EXPECT_EQ(recorder->events(), (Events{"sub", "v", "finished"}));
    }
}

TEST(AndThen, CancellingBeforeTheFinishCancelsTheUpstreamAndProducesNothing) {
    // An upstream of Never values that is never finished, so the cancel is sure to come before any
    // finish.
    ManualPublisher<Never, TestError> upstream;
    int produced = 0;
    auto recorder = StreamRecorder<int, TestError>::make();
    (upstream | andThen([&produced] { return ++produced; })).subscribe(recorder);
    recorder->cancel();
    EXPECT_EQ(upstream.cancels(), 1);
    EXPECT_EQ(produced, 0);
}

TEST(AndThen, AndThenPublisherCallsItsFunctionOnceAfterTheFinish) {
    ManualPublisher<Never, TestError> upstream;
    int made = 0;
    auto recorder = StreamRecorder<int, TestError>::make();
    // andThenPublisher builds the inner publisher only when the upstream finishes, so made stays 0
    // until finish is called.
    auto chained = upstream | andThenPublisher([&made] {
                       ++made;
                       return Publishers::Single<int, TestError>::just(7);
                   });
    // The chain stays a single publisher because the inner publisher is a Single.
    static_assert(IsSinglePublisher<decltype(chained)>);
    chained.subscribe(recorder);
    EXPECT_EQ(made, 0);
    upstream.finish();
    EXPECT_EQ(made, 1);
    EXPECT_EQ(recorder->events(), (Events{"sub", "7", "finished"}));

    // A failure of the upstream skips the function.
    ManualPublisher<Never, TestError> failing;
    auto failed = StreamRecorder<int, TestError>::make();
    (failing | andThenPublisher([&made] {
         ++made;
         return Publishers::Single<int, TestError>::just(7);
     })).subscribe(failed);
    failing.fail(TestError{"E"});
    EXPECT_EQ(made, 1);
    EXPECT_EQ(failed->events(), (Events{"sub", "failure(E)"}));
}

// Fails with "two" for 2. Any other value gives its tenfold as text, so 3 gives "30".
Result<std::string, TestError> textUnlessTwo(int v) {
    if (v == 2) return Result<std::string, TestError>::failure(TestError{"two"});
    return Result<std::string, TestError>::success(std::to_string(v * 10));
}

TEST(MapResult, MapsValuesAndPassesDemandAnswers) {
    Manual upstream;
    // The recorder asks for one value at subscription and answers each value with one more. Each
    // send returns that answer unchanged, and the upstream sees only the initial request.
    auto recorder = StreamRecorder<std::string, TestError>::make(Demand::max(1), Demand::max(1));
    (upstream | mapResult(textUnlessTwo)).subscribe(recorder);
    EXPECT_EQ(upstream.send(1), Demand::max(1));
    EXPECT_EQ(upstream.send(3), Demand::max(1));
    upstream.finish();
    EXPECT_EQ(recorder->events(), (Events{"sub", "10", "30", "finished"}));
    EXPECT_EQ(upstream.requests(), (std::vector<Demand>{Demand::max(1)}));
}

TEST(MapResult, AnErrorCancelsTheUpstreamFailsOnceAndDropsWhatFollows) {
    Manual upstream;
    auto recorder = StreamRecorder<std::string, TestError>::make();
    (upstream | mapResult(textUnlessTwo)).subscribe(recorder);
    upstream.send(1);
    // The transform fails on 2, so this send is answered with none and the upstream is cancelled.
    EXPECT_EQ(upstream.send(2), Demand::none());
    EXPECT_EQ(upstream.cancels(), 1);
    // An upstream that does not stop at once: later values, errors and its completion are dropped.
    EXPECT_EQ(upstream.send(3), Demand::none());
    // A second failing value neither fails the downstream again nor cancels again, as the count of
    // 1 below shows.
    upstream.send(2);
    upstream.finish();
    EXPECT_EQ(recorder->events(), (Events{"sub", "10", "failure(two)"}));
    EXPECT_EQ(upstream.cancels(), 1);
}

TEST(MapResult, UpstreamFailurePassesThrough) {
    Manual upstream;
    auto recorder = StreamRecorder<std::string, TestError>::make();
    (upstream | mapResult(textUnlessTwo)).subscribe(recorder);
    upstream.send(4);
    upstream.fail(TestError{"up"});
    EXPECT_EQ(recorder->events(), (Events{"sub", "40", "failure(up)"}));
}

std::shared_ptr<MapToText::MapResultSubscriber> subscriberOf(const Manual& upstream) {
    // Downcasts the subscriber the ManualPublisher stored at subscription. The result is null if
    // the stored type differs, which is why the callers assert on it.
    return std::dynamic_pointer_cast<MapToText::MapResultSubscriber>(upstream.state->subscriber);
}

TEST(MapResult, CancelEndsTheSubscriberOnce) {
    Manual upstream;
    auto recorder = StreamRecorder<std::string, TestError>::make();
    MapToText(upstream, textUnlessTwo).subscribe(recorder);
    auto subscriber = subscriberOf(upstream);
    ASSERT_TRUE(subscriber);
    // A second cancel must not reach the upstream again. After the cancel, both values and the
    // finish are dropped, leaving only "sub".
    subscriber->cancel();
    subscriber->cancel();
    EXPECT_EQ(upstream.cancels(), 1);
    upstream.send(1);
    upstream.finish();
    EXPECT_EQ(recorder->events(), (Events{"sub"}));
}

TEST(MapResult, DownstreamCancelReachesTheUpstream) {
    Manual upstream;
    auto recorder = StreamRecorder<std::string, TestError>::make();
    (upstream | mapResult(textUnlessTwo)).subscribe(recorder);
    recorder->cancel();
    EXPECT_EQ(upstream.cancels(), 1);
}

TEST(MapResult, ASecondSubscriptionIsCancelledAtOnce) {
    Manual upstream;
    auto recorder = StreamRecorder<std::string, TestError>::make();
    MapToText(upstream, textUnlessTwo).subscribe(recorder);
    auto second = std::make_shared<Manual::Link>();
    // A second subscription handed to the subscriber is cancelled at once. The first is kept,
    // since the upstream sees no cancel and downstream gets nothing new.
    subscriberOf(upstream)->receive(std::static_pointer_cast<combine::Subscription>(second));
    EXPECT_EQ(second->cancelCount(), 1);
    EXPECT_EQ(upstream.cancels(), 0);
    EXPECT_EQ(recorder->events(), (Events{"sub"}));
}

TEST(MapResult, CompletionBeforeASubscriptionIsDropped) {
    auto recorder = StreamRecorder<std::string, TestError>::make();
    // Built by hand with no upstream, so the test controls the order: finish, then a subscription,
    // then finish again. Only the finish after the subscription is forwarded.
    auto subscriber = std::make_shared<MapToText::MapResultSubscriber>(recorder, textUnlessTwo);
    subscriber->receive(combine::Completion<TestError>::finished());
    auto link = std::make_shared<Manual::Link>();
    subscriber->receive(std::static_pointer_cast<combine::Subscription>(link));
    subscriber->receive(combine::Completion<TestError>::finished());
    EXPECT_EQ(recorder->events(), (Events{"sub", "finished"}));
}

TEST(MapResult, AsynchronousUpstreamFailsAtTheFirstError) {
    // Values 1..200 from another thread; the transform fails at 100.
    auto failAt100 = [](int v) {
        return v == 100 ? Result<int, TestError>::failure(TestError{"100"}) : Result<int, TestError>::success(v);
    };
    auto stopped = std::make_shared<std::atomic<bool>>(false);
    std::thread sender;
    // The cancel closure returned from create sets stopped. The sender thread is taken by
    // reference so the test can join it.
    auto upstream = combine::create<int, TestError>([&sender, stopped](combine::CreateSubscriber<int, TestError> s) {
        sender = std::thread([s] {
            // All 200 values are sent whatever happens downstream, so mapResult itself must drop
            // 101 to 200.
            for (int v = 1; v <= 200; ++v) s.send(v);
            s.sendFinished();
        });
        return [stopped] { stopped->store(true); };
    });
    auto recorder = StreamRecorder<int, TestError>::make();
    (upstream | mapResult(failAt100)).subscribe(recorder);
    // 101 events means "sub", the values 1 to 99, and the failure. With "sub" at index 0, index 99
    // holds "99".
    EXPECT_TRUE(recorder->waitForEvents(101));
    sender.join();
    auto events = recorder->events();
    ASSERT_EQ(events.size(), 101u);
    EXPECT_EQ(events[99], "99");
    EXPECT_EQ(events.back(), "failure(100)");
    // The failure cancelled the upstream, which ran the closure that sets stopped.
    EXPECT_TRUE(stopped->load());
}

TEST(MapResult, CancelFromAnotherThreadWhileValuesArrive) {
    // The round is repeated so that the cancel falls at different points among the sends.
    for (int round = 0; round < 20; ++round) {
        Manual upstream;
        auto recorder = StreamRecorder<int, TestError>::make();
        (upstream | mapResult([](int v) { return Result<int, TestError>::success(v); })).subscribe(recorder);
        auto subscriber = std::dynamic_pointer_cast<Publishers::MapResult<int, Manual>::MapResultSubscriber>(
            upstream.state->subscriber);
        ASSERT_TRUE(subscriber);
        std::thread sender([upstream] {
            for (int v = 0; v < 300; ++v) upstream.send(v);
            upstream.finish();
        });
        // This cancel races with the sender thread's sends and finish.
        subscriber->cancel();
        sender.join();
        // Values in order up to the cancel; a finish only if every value came first.
        auto events = recorder->events();
        bool finished = events.back() == "finished";
        // The value count is all events minus "sub" and minus a trailing "finished". For example,
        // {"sub", "0", "1"} gives 2.
        std::size_t values = events.size() - 1 - (finished ? 1 : 0);
        // Values that got through must be 0, 1, 2 and so on in order, with no gap.
        for (std::size_t i = 0; i < values; ++i) EXPECT_EQ(events[i + 1], std::to_string(i));
        if (finished) {
            EXPECT_EQ(values, 300u);
        }
        // If the finish got in before the cancel, the upstream may see no cancel at all, so the
        // check is at most one.
        EXPECT_LE(upstream.cancels(), 1);
    }
}

TEST(SubscriptionStatus, CasesAndPayload) {
    using Status = SubscriptionStatus<int>;
    // A default status is awaiting and has no subscription. A subscribed status carries its
    // payload and compares by it. A terminal status equals another terminal status but not
    // awaiting.
    Status status;
    EXPECT_TRUE(status.isAwaiting());
    EXPECT_EQ(status.subscription(), nullptr);
    status = Status::subscribed(3);
    ASSERT_TRUE(status.isSubscribed());
    EXPECT_EQ(*status.subscription(), 3);
    EXPECT_NE(status, Status::subscribed(4));
    status = Status::terminal();
    EXPECT_TRUE(status.isTerminal());
    EXPECT_EQ(status, Status::terminal());
    EXPECT_NE(status, Status::awaiting());
}

} // namespace
} // namespace vx
