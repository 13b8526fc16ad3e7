/*
 * Tests the Single publisher: the factories `just`, `error`, `never` and `result`; the subscriber
 * checks that cut any upstream down to one value or one completion; `unsafeAsSingle`, which only
 * marks a stream; `firstAsSingle`; and `asSingle` after a `map`. `StreamRecorder` logs every event
 * as text without filtering, and `ManualPublisher` sends whatever it is told and ignores demand,
 * so anything limiting the output comes from the Single. The last test repeats the factories with
 * `Never` as the failure type, along with `Completable` and `Maybe`.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "StreamRecorder.hpp"
#include "Util/Combine/AndThen.hpp"
#include "Util/Combine/Completable.hpp"
#include "Util/Combine/Maybe.hpp"
#include "Util/Combine/Single.hpp"
#include "combine/Combine.hpp"

namespace vx {
namespace {

using testing::Events;
using testing::ManualPublisher;
using testing::StreamRecorder;
using testing::TestError;
using Demand = combine::Demand;

// Fixes the failure type to `TestError` for the factory tests.
template <class O>
using SingleOf = Publishers::Single<O, TestError>;

TEST(Single, JustSendsTheValueThenFinishes) {
    auto recorder = StreamRecorder<int, TestError>::make();
    SingleOf<int>::just(7).subscribe(recorder);
    EXPECT_EQ(recorder->events(), (Events{"sub", "7", "finished"}));
}

TEST(Single, ErrorFailsAtOnceAndNeverStaysSilent) {
    auto failed = StreamRecorder<int, TestError>::make();
    SingleOf<int>::error(TestError{"E"}).subscribe(failed);
    EXPECT_EQ(failed->events(), (Events{"sub", "failure(E)"}));

    auto silent = StreamRecorder<int, TestError>::make();
    SingleOf<int>::never().subscribe(silent);
    EXPECT_EQ(silent->events(), (Events{"sub"}));
    // `never` leaves the subscription open. Cancelling makes the recorder drop and cancel it.
    silent->cancel();
}

// The subscriber checks of a Single, against an upstream that keeps no promise.
struct UpstreamCase {
    // Used as the suffix of the generated test name.
    const char* name;
    // Sent in order before the upstream ends. `fails` chooses a failure over a finish.
    std::vector<int> values;
    bool fails;
    Events expected;
};

class SingleSubscriberCases : public ::testing::TestWithParam<UpstreamCase> {};

TEST_P(SingleSubscriberCases, PassesFirstValueFailureOrBareFinish) {
    const auto& c = GetParam();
    ManualPublisher<int, TestError> upstream;
    auto recorder = StreamRecorder<int, TestError>::make();
    // The Single wrapper applies the checks. `unsafeAsSingle` alone passes everything, as
    // `UnsafeSinglePassesEveryEventUnchanged` shows.
    Publishers::Single<int, TestError>(upstream | unsafeAsSingle()).subscribe(recorder);
    for (int v : c.values) upstream.send(v);
    if (c.fails) upstream.fail(TestError{"E"});
    else upstream.finish();
    // A late value and completion must not pass either.
    upstream.send(99);
    // A second finish after the upstream's completion must be dropped as well.
    upstream.finish();
    EXPECT_EQ(recorder->events(), c.expected);
    // Every demand handed back for a value, including the late 99, must be none. The recorder
    // asked for unlimited up front, and no extra demand may reach the upstream.
    for (Demand answer : upstream.answers()) EXPECT_EQ(answer, Demand::none());
}

// The first value passes and later values are dropped, but the completion is the upstream's. For
// example, `FailsAfterValue` sends 3 and then fails, giving `sub`, `3`, `failure(E)` rather than
// an early finish. `TwoValues` gives `sub`, `1`, `finished`, because 2 is dropped. The name lambda
// turns each case's name into the test name.
INSTANTIATE_TEST_SUITE_P(
    Upstreams, SingleSubscriberCases,
    ::testing::Values(UpstreamCase{"TwoValues", {1, 2}, false, {"sub", "1", "finished"}},
                      UpstreamCase{"OneValue", {5}, false, {"sub", "5", "finished"}},
                      UpstreamCase{"FailsBeforeValue", {}, true, {"sub", "failure(E)"}},
                      UpstreamCase{"FailsAfterValue", {3}, true, {"sub", "3", "failure(E)"}},
                      UpstreamCase{"FinishesEmpty", {}, false, {"sub", "finished"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Single, UnsafeSinglePassesEveryEventUnchanged) {
    ManualPublisher<int, TestError> upstream;
    auto recorder = StreamRecorder<int, TestError>::make();
    (upstream | unsafeAsSingle()).subscribe(recorder);
    upstream.send(1);
    upstream.send(2);
    upstream.finish();
    // With no Single wrapper, both values reach the subscriber.
    EXPECT_EQ(recorder->events(), (Events{"sub", "1", "2", "finished"}));

    ManualPublisher<int, TestError> empty;
    auto emptyRecorder = StreamRecorder<int, TestError>::make();
    // Constructing `UnsafeSingle` directly behaves the same, and an empty finish passes.
    Publishers::UnsafeSingle(empty).subscribe(emptyRecorder);
    empty.finish();
    EXPECT_EQ(emptyRecorder->events(), (Events{"sub", "finished"}));
}

TEST(Single, DemandAndCancelReachTheUpstream) {
    ManualPublisher<int, TestError> upstream;
    // An initial demand of one must reach the upstream exactly once and unchanged.
    auto recorder = StreamRecorder<int, TestError>::make(Demand::max(1));
    Publishers::Single<int, TestError>(upstream | unsafeAsSingle()).subscribe(recorder);
    EXPECT_EQ(upstream.requests(), (std::vector<Demand>{Demand::max(1)}));
    recorder->cancel();
    EXPECT_EQ(upstream.cancels(), 1);
}

// `result` runs its closure while the publisher is built, and every subscriber gets the stored
// outcome. A failure outcome is sent as a failure with no value.
TEST(Single, ResultRunsItsClosureOnceWhenMadeAndSharesTheOutcome) {
    int runs = 0;
    auto single = SingleOf<std::string>::result([&] {
        ++runs;
        return Result<std::string, TestError>::success("once");
    });
    EXPECT_EQ(runs, 1); // before anyone subscribes
    auto first = StreamRecorder<std::string, TestError>::make();
    auto second = StreamRecorder<std::string, TestError>::make();
    single.subscribe(first);
    single.subscribe(second);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(first->events(), (Events{"sub", "once", "finished"}));
    EXPECT_EQ(second->events(), first->events());

    auto failing = SingleOf<int>::result([] { return Result<int, TestError>::failure(TestError{"bad"}); });
    auto recorder = StreamRecorder<int, TestError>::make();
    failing.subscribe(recorder);
    EXPECT_EQ(recorder->events(), (Events{"sub", "failure(bad)"}));
}

TEST(Single, FirstAsSingleTakesTheFirstValueAndCancelsTheRest) {
    ManualPublisher<int, TestError> upstream;
    auto recorder = StreamRecorder<int, TestError>::make();
    // Converts to a Single. After the first value it cancels the upstream once, and values 2 and 3
    // never reach the recorder.
    Publishers::Single<int, TestError> first = upstream | firstAsSingle();
    first.subscribe(recorder);
    upstream.send(1);
    upstream.send(2);
    upstream.send(3);
    EXPECT_EQ(recorder->events(), (Events{"sub", "1", "finished"}));
    EXPECT_EQ(upstream.cancels(), 1);
}

TEST(Single, AsSingleKeepsAMarkedChain) {
    auto recorder = StreamRecorder<std::string, TestError>::make();
    // 4 is mapped to "40". `asSingle` restores the Single type, which the `static_assert` checks
    // at compile time.
    auto chain = SingleOf<int>::just(4) | combine::map([](int v) { return std::to_string(v * 10); }) | asSingle();
    static_assert(std::is_same_v<decltype(chain), SingleOf<std::string>>);
    chain.subscribe(recorder);
    EXPECT_EQ(recorder->events(), (Events{"sub", "40", "finished"}));
}

TEST(Single, ResultTypeWorksWithResultHelpers) {
    using R = Result<int, std::string>;
    static_assert(ResultType<R>);
    const R ok = R::success(2);
    // On success, `tryMap` maps 2 to 4. The error-mapping closure is not used on this path.
    EXPECT_EQ(vx::tryMap(ok, [](int v) { return v * 2; }, [](const ErasedError&) { return std::string("x"); }),
              (Result<int, std::string>::success(4)));
    EXPECT_TRUE(R::failure("no").isFailure());
    EXPECT_EQ(*R::failure("no").failureValue(), "no");
}

} // namespace
} // namespace vx

namespace vx {
namespace {

// Streams that cannot fail: the factories and wrappers work with Never too.
TEST(Single, NeverFailingStreams) {
    using combine::Never;
    auto single = testing::StreamRecorder<std::optional<int>, Never>::make();
    Publishers::Single<std::optional<int>, Never>::just(std::nullopt).subscribe(single);
    // Only the count is checked: `std::optional` has no `operator<<`, so the recorder logs the
    // value as an empty string.
    EXPECT_EQ(single->events().size(), 3u);

    auto result = testing::StreamRecorder<int, Never>::make();
    Publishers::Single<int, Never>::result([] { return Result<int, Never>::success(5); }).subscribe(result);
    EXPECT_EQ(result->events(), (testing::Events{"sub", "5", "finished"}));

    std::optional<combine::Completion<Never>> completion;
    // The completion arrives before this statement ends, since the `Completable` is already
    // complete.
    auto handle = Publishers::Completable<Never>::complete() |
                  sinkCompletion([&completion](combine::Completion<Never> c) { completion = c; });
    EXPECT_TRUE(completion && completion->isFinished());

    int value = 0;
    // `andThenJust(9)` sends 9 after the completion, and `asSingle` gives it the Single type for
    // the sink.
    auto andThenHandle = Publishers::Completable<Never>::complete() | andThenJust(9) | asSingle() |
                         combine::sink([&value](int v) { value = v; });
    EXPECT_EQ(value, 9);

    auto maybe = testing::StreamRecorder<int, Never>::make();
    Publishers::Maybe<int, Never>::just(2).subscribe(maybe);
    EXPECT_EQ(maybe->events(), (testing::Events{"sub", "2", "finished"}));
}

} // namespace
} // namespace vx
