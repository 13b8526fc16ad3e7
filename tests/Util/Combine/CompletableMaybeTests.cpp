/*
 * Tests the Maybe and Completable publishers against a StreamRecorder that logs each event as
 * text. Compile-time checks fix which publishers count as Maybe or Single, which ones accept
 * asMaybe and sinkCompletion, and that neither wrapper can be built from an arbitrary
 * ManualPublisher. The run-time tests cover the factories, asMaybe and unsafeAsMaybe,
 * asCompletable dropping values, create running its factory once per subscription and cancelling
 * its handle, and sinkCompletion.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "StreamRecorder.hpp"
#include "Util/Combine/Completable.hpp"
#include "Util/Combine/Maybe.hpp"
#include "Util/Combine/Result.hpp"
#include "Util/Combine/Single.hpp"
#include "combine/Combine.hpp"

namespace vx {
namespace {

using combine::Never;
using testing::Events;
using testing::ManualPublisher;
using testing::StreamRecorder;
using testing::TestError;
using CompletableE = Publishers::Completable<TestError>;
using MaybeInt = Publishers::Maybe<int, TestError>;
using Subject = combine::PassthroughSubject<int, Never>;

// True when asMaybe() can be piped onto P.
template <class P>
concept CanAsMaybe = requires(P p) { p | asMaybe(); };
// True when sinkCompletion can be piped onto P with a callback that takes P's own completion type.
template <class P>
concept CanSinkCompletion = requires(P p) { p | sinkCompletion([](combine::Completion<combine::FailureOf<P>>) {}); };

static_assert(IsMaybePublisher<MaybeInt> && !IsSinglePublisher<MaybeInt>);
static_assert(IsMaybePublisher<Publishers::UnsafeMaybe<Subject>> && !IsSinglePublisher<Publishers::UnsafeMaybe<Subject>>);
static_assert(IsMaybePublisher<CompletableE> && !IsSinglePublisher<CompletableE>);
static_assert(CanAsMaybe<combine::Just<int>> && CanAsMaybe<Publishers::Single<int, TestError>>);
static_assert(CanAsMaybe<CompletableE> && CanAsMaybe<Publishers::UnsafeMaybe<Subject>>);
// A bare subject, and an UnsafeSingle over it, are refused by asMaybe, while UnsafeMaybe over the
// same subject is accepted.
static_assert(!CanAsMaybe<Subject> && !CanAsMaybe<Publishers::UnsafeSingle<Subject>>);
// A Maybe cannot be constructed straight from a ManualPublisher; the test below wraps one with
// unsafeAsMaybe instead.
static_assert(!std::is_constructible_v<MaybeInt, ManualPublisher<int, TestError>>);
static_assert(CanSinkCompletion<CompletableE> && !CanSinkCompletion<Subject>);
static_assert(!std::is_constructible_v<CompletableE, ManualPublisher<int, TestError>>);

TEST(Maybe, FactoriesAndWrappersPassEventsThrough) {
    auto just = StreamRecorder<int, TestError>::make();
    MaybeInt::just(3).subscribe(just);
    EXPECT_EQ(just->events(), (Events{"sub", "3", "finished"}));

    auto failed = StreamRecorder<int, TestError>::make();
    MaybeInt::error(TestError{"E"}).subscribe(failed);
    EXPECT_EQ(failed->events(), (Events{"sub", "failure(E)"}));

    auto fromSingle = StreamRecorder<int, TestError>::make();
    (Publishers::Single<int, TestError>::just(8) | asMaybe()).subscribe(fromSingle);
    EXPECT_EQ(fromSingle->events(), (Events{"sub", "8", "finished"}));

    // The unchecked form checks nothing.
    ManualPublisher<int, TestError> upstream;
    auto unchecked = StreamRecorder<int, TestError>::make();
    (upstream | unsafeAsMaybe()).subscribe(unchecked);
    upstream.send(1);
    upstream.send(2);
    upstream.finish();
    EXPECT_EQ(unchecked->events(), (Events{"sub", "1", "2", "finished"}));
}

TEST(Completable, CompleteNeverAndError) {
    auto complete = StreamRecorder<Never, TestError>::make();
    CompletableE::complete().subscribe(complete);
    EXPECT_EQ(complete->events(), (Events{"sub", "finished"}));

    auto never = StreamRecorder<Never, TestError>::make();
    // never delivers only the subscription; the recorder is cancelled afterwards so the stream is
    // ended.
    CompletableE::never().subscribe(never);
    EXPECT_EQ(never->events(), (Events{"sub"}));
    never->cancel();

    auto failed = StreamRecorder<Never, TestError>::make();
    CompletableE::error(TestError{"E"}).subscribe(failed);
    EXPECT_EQ(failed->events(), (Events{"sub", "failure(E)"}));
}

TEST(Completable, AsCompletableDropsValuesAndKeepsTheCompletion) {
    struct Case {
        bool fails;
        Events expected;
    };
    for (const auto& c : {Case{false, {"sub", "finished"}}, Case{true, {"sub", "failure(E)"}}}) {
        ManualPublisher<int, TestError> upstream;
        auto recorder = StreamRecorder<Never, TestError>::make();
        // The three values sent below never reach the recorder, which sees only the finish or the
        // failure.
        CompletableE completable = upstream | asCompletable();
        completable.subscribe(recorder);
        upstream.send(1);
        upstream.send(2);
        upstream.send(3);
        if (c.fails) upstream.fail(TestError{"E"});
        else upstream.finish();
        EXPECT_EQ(recorder->events(), c.expected);
    }
    // A publisher without values is only wrapped.
    auto recorder = StreamRecorder<Never, TestError>::make();
    (combine::Empty<Never, TestError>{true} | asCompletable()).subscribe(recorder);
    EXPECT_EQ(recorder->events(), (Events{"sub", "finished"}));
}

TEST(Completable, CreateRunsTheFactoryPerSubscriptionAndCancelsItsHandle) {
    auto made = std::make_shared<std::vector<CompletableE::Subscriber>>();
    auto cancels = std::make_shared<int>(0);
    // The factory runs once per subscribe call, receives that subscription's Subscriber and
    // returns the handle cancelled for it. made is empty until someone subscribes.
    auto completable = CompletableE::create([made, cancels](CompletableE::Subscriber s) {
        made->push_back(s);
        return combine::AnyCancellable([cancels] { ++*cancels; });
    });
    EXPECT_TRUE(made->empty());

    auto finished = StreamRecorder<Never, TestError>::make();
    auto failed = StreamRecorder<Never, TestError>::make();
    auto cancelled = StreamRecorder<Never, TestError>::make();
    completable.subscribe(finished);
    completable.subscribe(failed);
    completable.subscribe(cancelled);
    ASSERT_EQ(made->size(), 3u);

    (*made)[0].send(Result<std::string, TestError>::success("dropped"));
    (*made)[1].send(Result<int, TestError>::failure(TestError{"E"}));
    EXPECT_EQ(finished->events(), (Events{"sub", "finished"}));
    EXPECT_EQ(failed->events(), (Events{"sub", "failure(E)"}));

    // Read at this point so the next check counts only the cancel caused by cancelled->cancel(),
    // whatever the two completions did to the counter.
    const int afterCompletions = *cancels;
    cancelled->cancel();
    EXPECT_EQ(*cancels, afterCompletions + 1);
    (*made)[2].send(combine::Completion<TestError>::finished()); // after cancel: goes nowhere
    EXPECT_EQ(cancelled->events(), (Events{"sub"}));
}

TEST(Completable, SinkCompletionReceivesTheCompletionOnly) {
    std::optional<combine::Completion<TestError>> seen;
    // error completes during subscription, so seen is already set when the pipe expression
    // returns.
    auto handle = CompletableE::error(TestError{"E"}) |
                  sinkCompletion([&seen](combine::Completion<TestError> c) { seen = c; });
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(*seen, combine::Completion<TestError>::failure(TestError{"E"}));

    auto cancels = std::make_shared<int>(0);
    auto pending = CompletableE::create([cancels](CompletableE::Subscriber) {
        return combine::AnyCancellable([cancels] { ++*cancels; });
    });
    // pending never completes, so cancelling the sinkCompletion handle is what runs the handle
    // returned by the factory.
    auto pendingHandle = pending | sinkCompletion([](combine::Completion<TestError>) {});
    pendingHandle.cancel();
    EXPECT_EQ(*cancels, 1);
}

} // namespace
} // namespace vx
