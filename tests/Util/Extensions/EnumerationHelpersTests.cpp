/*
 * Tests the enumeration helpers against case lists supplied through CaseIterableTraits. nextCase
 * steps to the case with the next larger raw value and wraps from the largest to the smallest,
 * whatever order allCases lists them in. rawValueLess and RawValueLess compare raw values, and
 * fromOptionalRawValue maps an optional raw value to a case or to nothing. The enums use their
 * integers as raw values, while Priority gets text raw values through RawValueTraits, so it is
 * ordered as text. The rest covers inserting and array on sets, and reversedOrder on a comparator.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "Util/Extensions/Ext+CaseIterable.hpp"
#include "Util/Extensions/Ext+Set.hpp"
#include "Util/Extensions/Ext+SortComparator.hpp"

namespace {

// Declared out of raw-value order on purpose.
enum class Step : int { third = 3, first = 1, second = 2 };
// A single case, which nextCase wraps back to itself.
enum class Single : int { only = 7 };
// Negative, zero and positive raw values with gaps, so stepping must follow raw-value order, not
// add one.
enum class Gapped : int { a = -5, b = 0, c = 10 };

// A struct, not an enum, so its cases and raw values come only from the traits below. operator==
// is what EXPECT_EQ uses to compare results.
struct Priority {
    std::string name;
    friend bool operator==(const Priority&, const Priority&) = default;
};

}  // namespace

// Listed out of raw-value order, so nextCase cannot simply take the next list entry.
template <>
struct vx::CaseIterableTraits<Step> {
    static std::vector<Step> allCases() { return {Step::third, Step::first, Step::second}; }
};
template <>
struct vx::CaseIterableTraits<Single> {
    static std::vector<Single> allCases() { return {Single::only}; }
};
template <>
struct vx::CaseIterableTraits<Gapped> {
    static std::vector<Gapped> allCases() { return {Gapped::c, Gapped::a, Gapped::b}; }
};
// Text raw values: ordered as texts, not by declaration.
template <>
struct vx::CaseIterableTraits<Priority> {
    // As text, "high" < "low" < "medium", so nextCase goes from high to low to medium and back to
    // high.
    static std::vector<Priority> allCases() { return {{"low"}, {"high"}, {"medium"}}; }
};
template <>
struct vx::RawValueTraits<Priority> {
    using RawValue = std::string;
    static std::string rawValue(const Priority& p) { return p.name; }
    // Searches allCases for a matching name. Any other text, such as "urgent", gives nullopt.
    static std::optional<Priority> fromRawValue(const std::string& raw) {
        for (const auto& p : vx::allCases<Priority>()) {
            if (p.name == raw) {
                return p;
            }
        }
        return std::nullopt;
    }
};

TEST(NextCase, StepsInRawValueOrderAndWraps) {
    EXPECT_EQ(vx::nextCase(Step::first), Step::second);
    EXPECT_EQ(vx::nextCase(Step::second), Step::third);
    EXPECT_EQ(vx::nextCase(Step::third), Step::first);
    EXPECT_EQ(vx::nextCase(Single::only), Single::only);
    EXPECT_EQ(vx::nextCase(Gapped::a), Gapped::b);
    EXPECT_EQ(vx::nextCase(Gapped::b), Gapped::c);
    EXPECT_EQ(vx::nextCase(Gapped::c), Gapped::a);
    EXPECT_EQ(vx::nextCase(Priority{"high"}), Priority{"low"});
    EXPECT_EQ(vx::nextCase(Priority{"low"}), Priority{"medium"});
    EXPECT_EQ(vx::nextCase(Priority{"medium"}), Priority{"high"});
}

TEST(RawValueOrdering, ComparesRawValues) {
    EXPECT_TRUE(vx::rawValueLess(Step::first, Step::third));
    EXPECT_FALSE(vx::rawValueLess(Step::third, Step::first));
    EXPECT_FALSE(vx::rawValueLess(Step::second, Step::second));
    std::vector<Priority> sorted = vx::allCases<Priority>();
    // RawValueLess{} works as a std::sort comparator. Sorting by text gives high, low, medium, not
    // the declared low, high, medium.
    std::sort(sorted.begin(), sorted.end(), vx::RawValueLess{});
    EXPECT_EQ(sorted, (std::vector<Priority>{{"high"}, {"low"}, {"medium"}}));
}

TEST(OptionalRawValue, NothingForAbsentOrUnknownRawValues) {
    EXPECT_EQ(vx::fromOptionalRawValue<Step>(std::nullopt), std::nullopt);
    // 4 and 0 are not raw values of any Step, so both give nothing rather than being cast into the
    // enum.
    EXPECT_EQ(vx::fromOptionalRawValue<Step>(4), std::nullopt);
    EXPECT_EQ(vx::fromOptionalRawValue<Step>(0), std::nullopt);
    EXPECT_EQ(vx::fromOptionalRawValue<Step>(2), Step::second);
    EXPECT_EQ(vx::fromOptionalRawValue<Priority>(std::nullopt), std::nullopt);
    EXPECT_EQ(vx::fromOptionalRawValue<Priority>(std::string("urgent")), std::nullopt);
    EXPECT_EQ(vx::fromOptionalRawValue<Priority>(std::string("low")), Priority{"low"});
}

TEST(SetHelpers, InsertingReturnsTheSetAsItNowIs) {
    std::set<int> ordered = {1, 2};
    // inserting changes the set itself and returns it. Inserting 2 again changes nothing,
    // inserting 0 changes ordered, and the address check shows the same set is returned, which
    // allows chained calls.
    EXPECT_EQ(vx::inserting(ordered, 2), (std::set<int>{1, 2}));
    EXPECT_EQ(vx::inserting(ordered, 0), (std::set<int>{0, 1, 2}));
    EXPECT_EQ(ordered, (std::set<int>{0, 1, 2}));
    EXPECT_EQ(&vx::inserting(ordered, 5), &ordered);

    std::unordered_set<std::string> names;
    vx::inserting(vx::inserting(names, "a"), "b");
    EXPECT_EQ(names, (std::unordered_set<std::string>{"a", "b"}));
}

TEST(SetHelpers, ArrayHoldsEveryElementOnce) {
    // array copies the elements into a vector in the set's iteration order. A std::set gives
    // ascending order, while the unordered_set result must be sorted before comparing.
    EXPECT_TRUE(vx::array(std::set<int>{}).empty());
    EXPECT_EQ(vx::array(std::set<int>{3, 1, 2}), (std::vector<int>{1, 2, 3}));
    std::unordered_set<int> unordered = {5, 6, 7, 8};
    std::vector<int> list = vx::array(unordered);
    std::sort(list.begin(), list.end());
    EXPECT_EQ(list, (std::vector<int>{5, 6, 7, 8}));
}

TEST(ReversedOrder, SortsBackwardsAndStaysReverse) {
    vx::ComparableComparator<int> forward;
    // reversedOrder returns a new comparator. Applied to an already reversed one it stays reverse
    // rather than flipping back to forward.
    auto reverse = vx::reversedOrder(forward);
    EXPECT_EQ(forward.order, vx::SortOrder::forward);  // the original is a copy, untouched
    EXPECT_EQ(reverse.order, vx::SortOrder::reverse);
    EXPECT_EQ(vx::reversedOrder(reverse).order, vx::SortOrder::reverse);

    std::vector<int> values = {3, 1, 2, 3};
    std::sort(values.begin(), values.end(), reverse);
    EXPECT_EQ(values, (std::vector<int>{3, 3, 2, 1}));
    // Because reversedOrder(reverse) is still reverse, sorting again keeps the values descending.
    std::sort(values.begin(), values.end(), vx::reversedOrder(reverse));
    EXPECT_EQ(values, (std::vector<int>{3, 3, 2, 1}));
    std::sort(values.begin(), values.end(), forward);
    EXPECT_EQ(values, (std::vector<int>{1, 2, 3, 3}));
    // Equal values compare equivalent under the reversed comparator too.
    EXPECT_EQ(reverse.compare(2, 2), std::weak_ordering::equivalent);
}
