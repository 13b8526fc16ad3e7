/*
 * Picks the largest unit, from weeks down to minutes, that the elapsed whole seconds reach: the
 * singular phrase for one unit, or a truncated count for two or more.
 */
#include "Assets/TimeAgo.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

#include "Assets/Strings.hpp"

namespace vx {

namespace {

// Whole seconds, truncated toward zero. Converting a double outside the 64-bit range is undefined, so the
// range is checked first.
std::int64_t wholeSeconds(double seconds) {
    // 2^63 is exact as a double, unlike the largest int64, so these bounds are exact; -2^63 itself
    // still converts.
    constexpr double twoToThe63 = 9223372036854775808.0;
    if (std::isnan(seconds)) return 0;
    if (seconds >= twoToThe63) return std::numeric_limits<std::int64_t>::max();
    if (seconds < -twoToThe63) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(seconds);
}

}  // namespace

std::string timeAgoText(double seconds) {
    namespace T = Strings::Timespan;
    constexpr std::int64_t minute = 60;
    constexpr std::int64_t hour = 60 * minute;
    constexpr std::int64_t day = 24 * hour;
    constexpr std::int64_t week = 7 * day;
    const std::int64_t n = wholeSeconds(seconds);
    // Counts are truncated: 13 days (1123200 s) is under two weeks, so Week::one; 20 days gives
    // 1728000 / 604800 = 2 weeks.
    if (n >= 2 * week) return T::Week::more(n / week);
    if (n >= week) return T::Week::one();
    if (n >= 2 * day) return T::Day::more(n / day);
    if (n >= day) return T::Day::one();
    if (n >= 2 * hour) return T::Hour::more(n / hour);
    if (n >= hour) return T::Hour::one();
    if (n >= 2 * minute) return T::Minute::more(n / minute);
    if (n >= minute) return T::Minute::one();
    // Anything under 60 seconds, all negative values included.
    return T::justNow();
}

}  // namespace vx
