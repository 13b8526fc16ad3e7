/*
 * Tests ReadOnlySubject, which holds a current value, sends it at once to each new subscriber and
 * then follows its feed. The feed can be an upstream publisher, a SharedValue, or a
 * shared_state::Shared value. The tests cover the initial value, a finished upstream, and how
 * copies and moves keep or release the upstream subscription. They also cover equality, a Driver
 * fed from a SharedValue, and binding(), which writes a value to its subject only when it differs.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "Util/Combine/Driver.hpp"
#include "Util/Combine/ReadOnlySubject.hpp"
#include "Util/Combine/SharedStateValue.hpp"
#include "combine/Combine.hpp"

namespace vx {
namespace {

using combine::CurrentValueSubject;
using combine::PassthroughSubject;

// Collects the values a subscriber saw and whether any completion arrived.
struct Got {
    std::vector<int> values;
    bool finished = false;
};

template <class P>
combine::AnyCancellable record(const P& publisher, Got& got) {
    return combine::sinkTo(
        publisher, [&got](combine::Completion<combine::Never>) { got.finished = true; },
        [&got](int v) { got.values.push_back(v); });
}

// An in-memory shared value, as the stored settings will give.
class MemorySharedValue final : public SharedValue<int> {
public:
    explicit MemorySharedValue(int v) : subject_(v) {}
    int currentValue() const override { return subject_.value(); }
    // The erased CurrentValueSubject sends its current value to each subscriber first, then every
    // value passed to set.
    combine::AnyPublisher<int, combine::Never> publisher() const override { return combine::eraseToAnyPublisher(subject_); }
    void set(int v) { subject_.send(v); }

private:
    CurrentValueSubject<int> subject_;
};

TEST(ReadOnlySubject, StartsAtTheInitialValueAndFollowsTheUpstream) {
    PassthroughSubject<int> upstream;
    ReadOnlySubject<int> subject(1, upstream);
    EXPECT_EQ(subject.value(), 1);
    Got got;
    auto a = record(subject, got);
    EXPECT_EQ(got.values, (std::vector<int>{1})) << "the current value at once";
    upstream.send(5);
    EXPECT_EQ(subject.value(), 5);
    EXPECT_EQ(got.values, (std::vector<int>{1, 5}));
}

// The CurrentValueSubject sends 9 while the ReadOnlySubject subscribes, so value() already reads 9
// instead of the initial 1.
TEST(ReadOnlySubject, AnUpstreamValueSentAtSubscriptionReplacesTheInitialValue) {
    CurrentValueSubject<int> upstream(9);
    ReadOnlySubject<int> subject(1, upstream);
    EXPECT_EQ(subject.value(), 9);
}

// After the upstream finishes, a late subscriber still gets the last value 3 but no completion.
TEST(ReadOnlySubject, AFinishedUpstreamLeavesTheLastValueAndFinishesNobody) {
    PassthroughSubject<int> upstream;
    ReadOnlySubject<int> subject(0, upstream);
    upstream.send(3);
    upstream.sendFinished();
    Got late;
    auto a = record(subject, late);
    EXPECT_EQ(late.values, (std::vector<int>{3}));
    EXPECT_FALSE(late.finished);
}

// Copies share one upstream subscription. Moving into dropped and destroying it leaves the count
// at 1 because copy still lives; only when both subject and copy leave the scope does the count
// reach 0.
TEST(ReadOnlySubject, ReleasingTheLastCopyCancelsTheUpstreamSubscription) {
    PassthroughSubject<int> upstream;
    {
        ReadOnlySubject<int> subject(0, upstream);
        auto copy = subject;
        EXPECT_EQ(upstream.subscriberCount(), 1u);
        { ReadOnlySubject<int> dropped = std::move(subject); }
        EXPECT_EQ(upstream.subscriberCount(), 1u) << "a copy still lives";
    }
    EXPECT_EQ(upstream.subscriberCount(), 0u);
}

TEST(ReadOnlySubject, ConstantAndWrappedSubjects) {
    auto constant = ReadOnlySubject<int>::constant(4);
    EXPECT_EQ(constant.value(), 4);
    Got got;
    auto a = record(constant, got);
    EXPECT_EQ(got.values, (std::vector<int>{4}));

    CurrentValueSubject<int> owner(1);
    auto readOnly = eraseToReadOnlySubject(owner);
    owner.send(2);
    EXPECT_EQ(readOnly.value(), 2) << "follows the subject its owner keeps";
}

// Subjects built by eraseToReadOnlySubject compare equal by held value. A subject fed by an
// upstream equals only itself and its copies, even when a second subject is fed from the same
// upstream with the same value.
TEST(ReadOnlySubject, Equality) {
    CurrentValueSubject<int> s1(1), s2(1);
    auto a = eraseToReadOnlySubject(s1), b = eraseToReadOnlySubject(s2);
    EXPECT_TRUE(a == b) << "different subjects holding equal values";
    s2.send(2);
    EXPECT_FALSE(a == b);

    PassthroughSubject<int> upstream;
    ReadOnlySubject<int> fed(1, upstream);
    EXPECT_FALSE(fed == a) << "only one feeds from an upstream";
    auto copy = fed;
    EXPECT_TRUE(fed == copy);
    ReadOnlySubject<int> otherFed(1, upstream);
    EXPECT_FALSE(fed == otherFed) << "different feeding subscriptions";

    // Compares the values held by two separate CurrentValueSubjects, both 3 here.
    EXPECT_TRUE(hasEqualValue(CurrentValueSubject<int>(3), CurrentValueSubject<int>(3)));
}

// The driver sends the shared value's current 10 on subscription, then 11 after set; the subject
// follows the same change.
TEST(ReadOnlySubject, FromASharedValueAndDriverFromASharedValue) {
    MemorySharedValue shared(10);
    ReadOnlySubject<int> subject(shared);
    Driver<int> driver(shared);
    Got fromDriver;
    auto a = record(driver, fromDriver);
    shared.set(11);
    EXPECT_EQ(subject.value(), 11);
    EXPECT_EQ(fromDriver.values, (std::vector<int>{10, 11}));
}

// Both setWrappedValue and withLock reach subscribers: 1 at subscription, then 2, then 2 * 10 =
// 20.
TEST(ReadOnlySubject, FollowsAValueOfTheSharedStateFacility) {
    std::optional<shared_state::Shared<int>> shared(std::in_place, 1);
    std::optional<ReadOnlySubject<int>> subject(std::in_place, SharedStateValue<int>(*shared));
    Got got;
    auto a = record(*subject, got);
    shared->setWrappedValue(2);
    shared->withLock([](int& value) { value *= 10; });
    EXPECT_EQ(subject->value(), 20);
    EXPECT_EQ(got.values, (std::vector<int>{1, 2, 20}));

    // The subject's feed keeps the value alive without any handle.
    const shared_state::Shared<int> kept = *shared;
    // Destroys the original handle; a write through the copy kept above still reaches the subject.
    shared.reset();
    kept.setWrappedValue(3);
    EXPECT_EQ(subject->value(), 3);
}

// set compares with the subject's current value: setting 1 while holding 1 sends nothing, while 2
// is sent and stored.
TEST(Binding, WritesOnlyChangedValues) {
    CurrentValueSubject<int> subject(1);
    Got got;
    auto a = record(subject, got);
    auto b = binding(subject);
    EXPECT_EQ(b.get(), 1);
    b.set(1);
    EXPECT_EQ(got.values, (std::vector<int>{1})) << "an equal value sends nothing";
    b.set(2);
    EXPECT_EQ(got.values, (std::vector<int>{1, 2}));
    EXPECT_EQ(subject.value(), 2);
}

} // namespace
} // namespace vx
