/*
 * Checks that AnySubject, a type-erased wrapper around a PassthroughSubject or
 * CurrentValueSubject, sends values, completions and subscriptions into the wrapped subject.
 * Subscribing through the wrapper reaches the same subject, so subscribers on either side see the
 * same stream. record subscribes with sinkTo and fills a Got, and its returned handle must be kept
 * for as long as the test reads the Got.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Util/Combine/AnySubject.hpp"
#include "combine/Combine.hpp"

namespace vx {
namespace {

using combine::Completion;
using combine::PassthroughSubject;

struct Failure {
    int code;
    // The defaulted equality lets whole completions carrying this error be compared.
    friend bool operator==(Failure, Failure) = default;
};

struct Got {
    std::vector<int> values;
    std::optional<Completion<Failure>> completion;
};

template <class P>
combine::AnyCancellable record(const P& publisher, Got& got) {
    return combine::sinkTo(
        publisher, [&got](Completion<Failure> c) { got.completion = c; }, [&got](int v) { got.values.push_back(v); });
}

TEST(AnySubject, SendsReachSubscribersThroughItAndOfTheWrappedSubject) {
    PassthroughSubject<int, Failure> subject;
    AnySubject<int, Failure> erased(subject);
    Got throughErased, direct;
    auto a = record(erased, throughErased);
    auto b = record(subject, direct);
    erased.send(1);
    subject.send(2);
    EXPECT_EQ(throughErased.values, (std::vector<int>{1, 2}));
    EXPECT_EQ(direct.values, (std::vector<int>{1, 2}));
}

TEST(AnySubject, KeepsTheWrappedSubjectAlive) {
    std::optional<AnySubject<int, Failure>> erased;
    {
        combine::CurrentValueSubject<int, Failure> subject(5);
        // The subject is destroyed when the braces close, yet the wrapper keeps working. The new
        // subscriber first gets the current value 5, then 6.
        erased.emplace(eraseToAnySubject(subject));
    }
    Got got;
    auto a = record(*erased, got);
    erased->send(6);
    EXPECT_EQ(got.values, (std::vector<int>{5, 6}));
}

TEST(AnySubject, ACompletionCompletesTheWrappedSubject) {
    PassthroughSubject<int, Failure> subject;
    AnySubject<int, Failure> erased(subject);
    Got got;
    auto a = record(subject, got);
    erased.send(Completion<Failure>::failure(Failure{3}));
    erased.send(9); // dropped, as the subject drops values after its completion
    ASSERT_TRUE(got.completion);
    EXPECT_EQ(*got.completion, Completion<Failure>::failure(Failure{3}));
    EXPECT_TRUE(got.values.empty());
    Got late;
    // Subscribing after the failure still gets that failure, replayed by the wrapped subject.
    auto b = record(erased, late);
    EXPECT_EQ(late.completion, got.completion) << "a late subscriber sees the completion";
}

TEST(AnySubject, ASubscriptionSentInIsAskedForEverything) {
    struct Probe final : combine::Subscription {
        std::vector<combine::Demand> requests;
        void request(combine::Demand d) override { requests.push_back(d); }
        void cancel() override {}
    };
    AnySubject<int, Failure> erased(PassthroughSubject<int, Failure>{});
    auto probe = std::make_shared<Probe>();
    // A subscription sent into the subject is asked for unlimited demand exactly once.
    erased.send(probe);
    EXPECT_EQ(probe->requests, (std::vector<combine::Demand>{combine::Demand::unlimited()}));
}

} // namespace
} // namespace vx
