/*
 * Tests the dispatch time-interval extensions. timeInterval turns an interval into optional
 * seconds, with never giving none. The minutes, hours and weeks constructors produce the
 * whole-seconds case and throw overflow_error past ±kMax divided by the unit's seconds. The
 * scheduler stride constructors are tested the same way, except that their bound is set by a
 * nanosecond count.
 */
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <variant>

#include "Util/Extensions/Ext+DispatchTimeInterval.hpp"
#include "Util/Extensions/Ext+SchedulerTimeTypeStride.hpp"

namespace vx {
namespace {

using dispatch::DispatchTimeInterval;
using Stride = SchedulerTimeTypeStrideExt::Stride;
// Bounds of the 64-bit counts. Each unit constructor accepts counts up to ±(kMax / factor), so
// kMin itself is always out of range.
constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
constexpr auto kMin = std::numeric_limits<std::int64_t>::min();

TEST(DispatchTimeIntervalExt, TimeIntervalInSeconds) {
    struct Case {
        DispatchTimeInterval interval;
        std::optional<double> seconds;
    };
    // seconds(kMax) converts to 9223372036854775808.0 because kMax rounds up to 2^63 as a double.
    // kMin nanoseconds is exactly -2^63, and one division by 1e9 gives the expected value.
    const Case cases[] = {
        {DispatchTimeInterval::never(), std::nullopt},
        {DispatchTimeInterval::seconds(0), 0.0},
        {DispatchTimeInterval::milliseconds(1500), 1.5},
        {DispatchTimeInterval::milliseconds(-250), -0.25},
        {DispatchTimeInterval::microseconds(30000), 0.03},
        {DispatchTimeInterval::nanoseconds(1), 1e-9},
        {DispatchTimeInterval::seconds(kMax), 9223372036854775808.0},
        {DispatchTimeInterval::nanoseconds(kMin), -9223372036854775808.0 / 1e9},
        {DispatchTimeIntervalExt::minutes(2), 120.0},
    };
    for (const auto& c : cases) {
        // Exact doubles: the count converted, then one division.
        EXPECT_EQ(timeInterval(c.interval), c.seconds);
    }
}

TEST(DispatchTimeIntervalExt, UnitConstructorsGiveTheSecondsCase) {
    struct Case {
        DispatchTimeInterval made;
        std::int64_t seconds;
    };
    // 15250284452471 is kMax / 604800, the largest week count whose seconds still fit, so the
    // product in these rows does not overflow.
    const Case cases[] = {
        {DispatchTimeIntervalExt::minutes(2), 120},
        {DispatchTimeIntervalExt::minutes(-3), -180},
        {DispatchTimeIntervalExt::hours(-1), -3600},
        {DispatchTimeIntervalExt::hours(0), 0},
        {DispatchTimeIntervalExt::weeks(1), 604800},
        {DispatchTimeIntervalExt::weeks(0), 0},
        {DispatchTimeIntervalExt::weeks(15250284452471), 15250284452471 * 604800},
        {DispatchTimeIntervalExt::weeks(-15250284452471), -15250284452471 * 604800},
    };
    for (const auto& c : cases) {
        // The value must land in the Seconds alternative, not in a minutes or other case, so that
        // equality with seconds(n) holds.
        ASSERT_TRUE(std::holds_alternative<DispatchTimeInterval::Seconds>(c.made.value()));
        EXPECT_EQ(std::get<DispatchTimeInterval::Seconds>(c.made.value()).count, c.seconds);
        EXPECT_EQ(c.made, DispatchTimeInterval::seconds(c.seconds));
    }
}

TEST(DispatchTimeIntervalExt, CountsBeyondTheBoundThrow) {
    const std::int64_t weekBound = 15250284452471;
    // Pins the literal bound to the formula, with secondsPerWeek being the 604800 seconds that
    // weeks(1) gives above.
    ASSERT_EQ(kMax / DispatchTimeIntervalExt::secondsPerWeek, weekBound);
    struct Case {
        DispatchTimeInterval (*make)(std::int64_t);
        std::int64_t bound;
    };
    // The range is symmetric: -bound is accepted, and -bound - 1 multiplied by the factor falls
    // below kMin (for weeks, 604800 does not divide 2^63), so it throws like bound + 1.
    const Case cases[] = {
        {DispatchTimeIntervalExt::minutes, kMax / 60},
        {DispatchTimeIntervalExt::hours, kMax / 3600},
        {DispatchTimeIntervalExt::weeks, weekBound},
    };
    for (const auto& c : cases) {
        EXPECT_NO_THROW(c.make(c.bound));
        EXPECT_NO_THROW(c.make(-c.bound));
        EXPECT_THROW(c.make(c.bound + 1), std::overflow_error);
        EXPECT_THROW(c.make(-c.bound - 1), std::overflow_error);
        EXPECT_THROW(c.make(kMin), std::overflow_error);
    }
}

TEST(SchedulerTimeTypeStrideExt, UnitConstructorsUseWholeSeconds) {
    struct Case {
        Stride made;
        Stride expected;
    };
    // Stride results compare equal to Stride::seconds of the same total: hours(-2) gives -7200 and
    // weeks(2) gives 1209600.
    const Case cases[] = {
        {SchedulerTimeTypeStrideExt::minutes(1), Stride::seconds(60)},
        {SchedulerTimeTypeStrideExt::hours(-2), Stride::seconds(-7200)},
        {SchedulerTimeTypeStrideExt::weeks(2), Stride::seconds(1209600)},
        {SchedulerTimeTypeStrideExt::weeks(0), Stride::seconds(0)},
    };
    for (const auto& c : cases) EXPECT_EQ(c.made, c.expected);
}

TEST(SchedulerTimeTypeStrideExt, BoundsFollowTheNanosecondCount) {
    // The stride stores nanoseconds, so the bound is far below the seconds bound.
    struct Case {
        Stride (*make)(std::int64_t);
        std::int64_t bound;
    };
    // Bound = kMax / nanoseconds per unit. For weeks, kMax / 604800e9 is 15250 (about 15250.28,
    // truncated).
    const Case cases[] = {
        {SchedulerTimeTypeStrideExt::minutes, kMax / 60'000'000'000},
        {SchedulerTimeTypeStrideExt::hours, kMax / 3'600'000'000'000},
        {SchedulerTimeTypeStrideExt::weeks, kMax / 604'800'000'000'000},
    };
    for (const auto& c : cases) {
        EXPECT_NO_THROW(c.make(c.bound));
        EXPECT_NO_THROW(c.make(-c.bound));
        EXPECT_THROW(c.make(c.bound + 1), std::overflow_error);
        EXPECT_THROW(c.make(-c.bound - 1), std::overflow_error);
    }
    // 15250 weeks is the largest accepted count, with magnitude 15250 × 604800e9 nanoseconds.
    EXPECT_EQ(SchedulerTimeTypeStrideExt::weeks(15250).magnitude(), 15250 * 604'800'000'000'000);
    // The week bound for DispatchTimeInterval seconds is far beyond the stride's 15250, so this
    // call throws.
    EXPECT_THROW(SchedulerTimeTypeStrideExt::weeks(15250284452471), std::overflow_error);
}

}  // namespace
}  // namespace vx
