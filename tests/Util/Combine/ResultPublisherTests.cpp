/*
 * Tests asResult() and Publishers::Result, which deliver each upstream value as a success Result
 * and an upstream failure as one last failure Result followed by a finish, so the failure type
 * becomes Never. Static asserts show how Result and OnSubscribePublisher carry the single and
 * at-most-one marks. A parameterised suite replays upstream endings under several initial demands.
 * Other tests check that demand answers and cancel are forwarded and that each subscription
 * subscribes the upstream anew. The remaining tests cover OnSubscribePublisher, which serves its
 * publishers one per subscription in order and keeps one queue shared by its copies.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StreamRecorder.hpp"
#include "Util/Combine/Maybe.hpp"
#include "Util/Combine/OnSubscribePublisher.hpp"
#include "Util/Combine/ResultPublisher.hpp"
#include "Util/Combine/Single.hpp"
#include "combine/Combine.hpp"

namespace vx {
namespace {

using combine::Never;
using testing::Events;
using testing::ManualPublisher;
using testing::StreamRecorder;
using testing::TestError;
using Demand = combine::Demand;
using R = Result<int, TestError>;
using Subject = combine::PassthroughSubject<int, TestError>;

static_assert(IsSinglePublisher<Publishers::Result<combine::Fail<int, TestError>>>);
static_assert(IsMaybePublisher<Publishers::Result<combine::Fail<int, TestError>>>);
static_assert(!IsSinglePublisher<Publishers::Result<Subject>> && !IsMaybePublisher<Publishers::Result<Subject>>);
// Result keeps the upstream's marks: over UnsafeMaybe it carries only the at-most-one mark, and
// over UnsafeSingle the single mark.
static_assert(!IsSinglePublisher<Publishers::Result<Publishers::UnsafeMaybe<Subject>>>);
static_assert(IsMaybePublisher<Publishers::Result<Publishers::UnsafeMaybe<Subject>>>);
static_assert(IsSinglePublisher<Publishers::Result<Publishers::UnsafeSingle<Subject>>>);
// The upstream's TestError moves into the Result values, leaving Never as the failure type.
static_assert(std::is_same_v<combine::FailureOf<Publishers::Result<Subject>>, Never>);
// Over Just, OnSubscribePublisher keeps the single mark but not the at-most-one mark.
static_assert(IsSinglePublisher<OnSubscribePublisher<combine::Just<int>>>);
static_assert(!IsMaybePublisher<OnSubscribePublisher<combine::Just<int>>>);
static_assert(!IsSinglePublisher<OnSubscribePublisher<Subject>>);

// One upstream run: the values sent, whether it ends by failing or finishing, the demand the
// recorder asks for when subscribed, and the events expected.
struct ResultCase {
    const char* name;
    std::vector<int> values;
    bool fails;
    Demand initial;
    Events expected;
};

class ResultMaterialisation : public ::testing::TestWithParam<ResultCase> {};

// The send after the end must be dropped. The upstream must see exactly one request equal to the
// initial demand, or none when that demand is none.
TEST_P(ResultMaterialisation, ValuesBecomeSuccessesAndAFailureOneLastValue) {
    const auto& c = GetParam();
    ManualPublisher<int, TestError> upstream;
    auto recorder = StreamRecorder<R, Never>::make(c.initial);
    (upstream | asResult()).subscribe(recorder);
    for (int v : c.values) upstream.send(v);
    if (c.fails) upstream.fail(TestError{"E"});
    else upstream.finish();
    upstream.send(9); // after the end: dropped
    EXPECT_EQ(recorder->events(), c.expected);
    if (c.initial.isNone()) EXPECT_TRUE(upstream.requests().empty());
    else EXPECT_EQ(upstream.requests(), (std::vector<Demand>{c.initial}));
}

INSTANTIATE_TEST_SUITE_P(
    Upstreams, ResultMaterialisation,
    ::testing::Values(
        ResultCase{"ValuesThenFinished", {1, 2}, false, Demand::unlimited(), {"sub", "success(1)", "success(2)", "finished"}},
        ResultCase{"FailsAtOnce", {}, true, Demand::unlimited(), {"sub", "failure(E)", "finished"}},
        ResultCase{"ValueThenFailure", {1}, true, Demand::unlimited(), {"sub", "success(1)", "failure(E)", "finished"}},
        // The failure is sent although the one value asked for was used up.
        ResultCase{"FailureBeyondDemand", {1}, true, Demand::max(1), {"sub", "success(1)", "failure(E)", "finished"}},
        ResultCase{"FailureWithoutDemand", {}, true, Demand::none(), {"sub", "failure(E)", "finished"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The recorder asks for 1 at subscription and answers 2 to each value. The Result passes that
// answer back, so send(1) returns 2, and a cancel reaches the upstream exactly once.
TEST(ResultPublisher, DemandAnswersAndCancelReachTheUpstream) {
    ManualPublisher<int, TestError> upstream;
    auto recorder = StreamRecorder<R, Never>::make(Demand::max(1), Demand::max(2));
    Publishers::Result<ManualPublisher<int, TestError>>{upstream}.subscribe(recorder);
    EXPECT_EQ(upstream.send(1), Demand::max(2));
    recorder->cancel();
    EXPECT_EQ(upstream.cancels(), 1);
}

// Deferred calls its factory once per subscription; building the Result subscribes nothing, and
// two subscriptions make two calls.
TEST(ResultPublisher, EachSubscriptionSubscribesTheUpstreamOnce) {
    int subscriptions = 0;
    auto deferred = combine::Deferred([&subscriptions] {
        ++subscriptions;
        return combine::Fail<int, TestError>{TestError{"E"}};
    });
    auto materialised = deferred | asResult();
    EXPECT_EQ(subscriptions, 0);
    auto first = StreamRecorder<R, Never>::make();
    auto second = StreamRecorder<R, Never>::make();
    materialised.subscribe(first);
    materialised.subscribe(second);
    EXPECT_EQ(subscriptions, 2);
    EXPECT_EQ(second->events(), (Events{"sub", "failure(E)", "finished"}));
}

// Which publisher serves each of `subscribers` subscriptions.
Events servedBy(const OnSubscribePublisher<combine::Just<std::string>>& publisher, int subscribers) {
    // For each of the subscriptions, records the served value when the recorder saw exactly three
    // events (subscription, value, finish), "nothing" when it saw no event, and "broken"
    // otherwise.
    Events served;
    for (int i = 0; i < subscribers; ++i) {
        auto recorder = StreamRecorder<std::string, Never>::make();
        publisher.subscribe(recorder);
        auto events = recorder->events();
        served.push_back(events.size() == 3 ? events[1] : events.empty() ? "nothing" : "broken");
    }
    return served;
}

// Builds one Just per name, in the same order.
std::vector<combine::Just<std::string>> justs(std::vector<std::string> names) {
    std::vector<combine::Just<std::string>> list;
    for (auto& n : names) list.push_back(combine::Just<std::string>{n});
    return list;
}

// Three publishers serve A, B, C and then C for every later subscription. An empty list serves
// nothing, not even a subscription event.
TEST(OnSubscribePublisher, ServesThePublishersInOrderThenTheLastForEver) {
    struct Case {
        std::vector<std::string> list;
        Events expected;
    };
    for (const auto& c : {Case{{"A", "B", "C"}, {"A", "B", "C", "C", "C"}}, Case{{"A", "B"}, {"A", "B", "B", "B", "B"}},
                          Case{{"A"}, {"A", "A", "A", "A", "A"}},
                          Case{{}, {"nothing", "nothing", "nothing", "nothing", "nothing"}}}) {
        OnSubscribePublisher publisher(justs(c.list));
        EXPECT_EQ(servedBy(publisher, 5), c.expected);
    }
}

// The copy takes A and the original B from the same queue, leaving one; after that, C is served
// repeatedly.
TEST(OnSubscribePublisher, CopiesShareOneQueue) {
    OnSubscribePublisher publisher(justs({"A", "B", "C"}));
    auto copy = publisher;
    EXPECT_EQ(servedBy(copy, 1), (Events{"A"}));
    EXPECT_EQ(servedBy(publisher, 1), (Events{"B"}));
    EXPECT_EQ(copy.remaining(), 1u);
    EXPECT_EQ(servedBy(copy, 2), (Events{"C", "C"}));
}

// The first subscription gets the error Single and the second the just(1). Because the publisher
// carries the single mark, asSingle() accepts it.
TEST(OnSubscribePublisher, FirstFailsThenSucceeds) {
    using S = Publishers::Single<int, TestError>;
    OnSubscribePublisher<S> publisher({S::error(TestError{"E"}), S::just(1)});
    static_assert(IsSinglePublisher<decltype(publisher)>);
    auto first = StreamRecorder<R, Never>::make();
    auto second = StreamRecorder<R, Never>::make();
    (publisher | asResult()).subscribe(first);
    (publisher | asSingle() | asResult()).subscribe(second);
    EXPECT_EQ(first->events(), (Events{"sub", "failure(E)", "finished"}));
    EXPECT_EQ(second->events(), (Events{"sub", "success(1)", "finished"}));
}

} // namespace
} // namespace vx
