/*
 * Pins down the arithmetic of the time types. DispatchTimeInterval keeps the unit it was made
 * with, yet compares by total duration. DispatchTime and interval conversions clamp at the int64
 * or zero ends, while the scheduler's Stride counts signed nanoseconds and throws
 * std::overflow_error rather than wrapping. never() has no count and no nanosecond value, and maps
 * to distantFuture or to the largest stride.
 */
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

#include "dispatch/DispatchQueue.hpp"
#include "dispatch/DispatchTime.hpp"
#include "dispatch/DispatchTimeInterval.hpp"

namespace vx::dispatch {
namespace {

using Interval = DispatchTimeInterval;
using Stride = DispatchQueue::SchedulerTimeType::Stride;
constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
constexpr auto kMin = std::numeric_limits<std::int64_t>::min();

TEST(DispatchTimeInterval, KeepsItsCaseAndComparesByDuration) {
    // milliseconds(1000) stays a Milliseconds case rather than being turned into seconds, even
    // though it compares equal to seconds(1) below.
    EXPECT_TRUE(std::holds_alternative<Interval::Milliseconds>(Interval::milliseconds(1000).value()));
    EXPECT_EQ(Interval::milliseconds(1000).count(), 1000);
    EXPECT_EQ(Interval::never().count(), std::nullopt);

    struct Case {
        Interval a, b;
        bool equal;
    };
    const Case cases[] = {
        {Interval::seconds(1), Interval::milliseconds(1000), true},
        {Interval::microseconds(5), Interval::nanoseconds(5000), true},
        {Interval::seconds(1), Interval::seconds(2), false},
        {Interval::never(), Interval::never(), true},
        {Interval::never(), Interval::seconds(kMax), false},
        {Interval::seconds(kMax), Interval::nanoseconds(kMax), true},  // both saturate
        {Interval::seconds(kMin), Interval::nanoseconds(kMin), true},
    };
    for (const auto& c : cases) EXPECT_EQ(c.a == c.b, c.equal);
}

TEST(DispatchTimeInterval, SaturatingNanoseconds) {
    EXPECT_EQ(Interval::seconds(2).saturatingNanoseconds(), 2'000'000'000);
    EXPECT_EQ(Interval::milliseconds(-3).saturatingNanoseconds(), -3'000'000);
    // kMax/10 seconds is far too many nanoseconds for int64, so the result clamps to kMax instead
    // of wrapping.
    EXPECT_EQ(Interval::seconds(kMax / 10).saturatingNanoseconds(), kMax);
    EXPECT_EQ(Interval::microseconds(kMin / 10).saturatingNanoseconds(), kMin);
    EXPECT_EQ(Interval::never().saturatingNanoseconds(), std::nullopt);
}

TEST(DispatchTime, IsMonotonicAndSaturates) {
    const auto a = DispatchTime::now();
    const auto b = DispatchTime::now();
    EXPECT_LE(a, b);
    EXPECT_EQ((a + Interval::never()), DispatchTime::distantFuture());
    EXPECT_EQ((a + Interval::seconds(kMax)), DispatchTime::distantFuture());
    // 5 ns minus one second would be negative, and the unsigned uptime clamps at 0. Adding -2 ns
    // gives 3, and a double counts seconds, so 1.5 gives 1,500,000,000 ns.
    EXPECT_EQ((DispatchTime(5) - Interval::seconds(1)).uptimeNanoseconds(), 0u);
    EXPECT_EQ((DispatchTime(5) + Interval::nanoseconds(-2)).uptimeNanoseconds(), 3u);
    EXPECT_EQ((DispatchTime(0) + 1.5).uptimeNanoseconds(), 1'500'000'000u);
    EXPECT_EQ(DispatchTime::distantFuture().advanced(-10), DispatchTime::distantFuture());
}

TEST(SchedulerStride, FactoriesCountNanoseconds) {
    struct Case {
        Stride stride;
        std::int64_t magnitude;
    };
    const Case cases[] = {
        {Stride::seconds(2), 2'000'000'000},
        {Stride::seconds(-1), -1'000'000'000},
        {Stride::seconds(0.25), 250'000'000},
        {Stride::seconds(1e-9), 1},
        {Stride::milliseconds(3), 3'000'000},
        {Stride::microseconds(-7), -7'000},
        {Stride::nanoseconds(kMin), kMin},
        {Stride(Interval::milliseconds(4)), 4'000'000},
        {Stride(Interval::never()), kMax},
    };
    for (const auto& c : cases) EXPECT_EQ(c.stride.magnitude(), c.magnitude);
}

TEST(SchedulerStride, OutOfRangeThrowsInsteadOfWrapping) {
    const std::int64_t maxSeconds = kMax / 1'000'000'000;
    // maxSeconds is kMax/1e9 truncated, the largest whole number of seconds whose nanoseconds fit
    // int64; one second more throws.
    EXPECT_EQ(Stride::seconds(maxSeconds).magnitude(), maxSeconds * 1'000'000'000);
    EXPECT_THROW(Stride::seconds(maxSeconds + 1), std::overflow_error);
    EXPECT_THROW(Stride::seconds(-maxSeconds - 1), std::overflow_error);
    EXPECT_THROW(Stride::seconds(std::numeric_limits<std::uint64_t>::max()), std::overflow_error);
    // 1e10 seconds is 1e19 ns, past kMax (about 9.22e18), and NaN has no number at all, so both
    // throw.
    EXPECT_THROW(Stride::seconds(1e10), std::overflow_error);
    EXPECT_THROW(Stride::seconds(std::numeric_limits<double>::quiet_NaN()), std::overflow_error);
    EXPECT_THROW(Stride::milliseconds(kMax / 1'000'000 + 1), std::overflow_error);
    // kMin microseconds times 1000 falls far below kMin, whereas kMin nanoseconds (above) fits
    // exactly.
    EXPECT_THROW(Stride::microseconds(kMin), std::overflow_error);
    EXPECT_THROW(Stride::nanoseconds(kMax) + Stride::nanoseconds(1), std::overflow_error);
    EXPECT_THROW(Stride::nanoseconds(kMin) - Stride::nanoseconds(1), std::overflow_error);
    // Negating kMin has no int64 result, because kMax is one less than its magnitude.
    EXPECT_THROW(-Stride::nanoseconds(kMin), std::overflow_error);
    // 5 s is 5e9 ns, and times kMax/2 that far exceeds kMax.
    EXPECT_THROW(Stride::seconds(5) * (kMax / 2), std::overflow_error);
}

TEST(SchedulerStride, ArithmeticAndOrder) {
    EXPECT_EQ(Stride::seconds(1) + Stride::milliseconds(500), Stride::seconds(1.5));
    EXPECT_EQ(Stride::seconds(1) - Stride::seconds(3), Stride::seconds(-2));
    EXPECT_EQ(Stride::milliseconds(2) * 3, Stride::milliseconds(6));
    EXPECT_LT(Stride::microseconds(999), Stride::milliseconds(1));
    EXPECT_EQ(Stride::zero(), Stride::nanoseconds(0));
    auto s = Stride::seconds(1);
    s += Stride::seconds(1);
    s -= Stride::milliseconds(1);
    EXPECT_EQ(s, Stride::milliseconds(1999));

    using Time = DispatchQueue::SchedulerTimeType;
    const Time t(DispatchTime(1'000));
    EXPECT_EQ(t.advanced(Stride::nanoseconds(500)).dispatchTime.uptimeNanoseconds(), 1'500u);
    // distance is the other time minus this one: 400 - 1000 = -600 ns, signed even though
    // DispatchTime counts unsigned.
    EXPECT_EQ(t.distance(Time(DispatchTime(400))), Stride::nanoseconds(-600));
    // 1000 ns moved back by one second would fall below zero, so it clamps to 0.
    EXPECT_EQ(t.advanced(Stride::seconds(-1)).dispatchTime.uptimeNanoseconds(), 0u);
}

}  // namespace
}  // namespace vx::dispatch
