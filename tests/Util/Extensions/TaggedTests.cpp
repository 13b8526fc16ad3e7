/*
 * Tests `vx::Tagged`, a wrapper that pairs a raw value with a tag type. It checks at compile time
 * that there is no implicit conversion from the raw value or between tags, and at run time that
 * comparison, hashing, printing and raw-value conversion all act as on the bare raw value.
 */
#include <cstdint>
#include <sstream>
#include <string>
#include <unordered_set>

#include <gtest/gtest.h>

#include "Util/Extensions/Tagged.hpp"

namespace {

struct CountTag {};
struct OtherTag {};
using Count = vx::Tagged<CountTag, std::int64_t>;
using Label = vx::Tagged<OtherTag, std::string>;

// Wrapping must be explicit, and a count cannot become a value with another tag even when the raw
// types match.
static_assert(!std::is_convertible_v<std::int64_t, Count>, "raw values need an explicit wrap");
static_assert(!std::is_convertible_v<Count, vx::Tagged<OtherTag, std::int64_t>>, "tags do not mix");
static_assert(vx::RawRepresentable<Count>);

TEST(TaggedTest, ComparesHashesAndPrintsAsTheRawValue) {
    EXPECT_EQ(Count(3), Count(3));
    EXPECT_NE(Count(3), Count(4));
    EXPECT_LT(Count(-1), Count(0));
    EXPECT_LT(Label("a"), Label("b"));
    EXPECT_EQ(Count().rawValue, 0);

    // The hash equals the raw value's hash, and equal labels collapse in a set: two "a" entries
    // and "" leave two.
    EXPECT_EQ(std::hash<Count>{}(Count(42)), std::hash<std::int64_t>{}(42));
    EXPECT_EQ(std::hash<Label>{}(Label("x")), std::hash<std::string>{}("x"));
    const std::unordered_set<Label> set{Label("a"), Label("a"), Label("")};
    EXPECT_EQ(set.size(), 2u);

    std::ostringstream out;
    // Output is the raw value alone. The spaces around " x " are kept, and no tag name is printed.
    out << Count(-7) << '|' << Label(" x ");
    EXPECT_EQ(out.str(), "-7| x ");

    EXPECT_EQ(vx::rawValue(Count(9)), 9);
    // Converting from a raw value always succeeds, even for the empty string.
    EXPECT_EQ(vx::fromRawValue<Label>(""), std::optional<Label>(Label("")));
}

}  // namespace
