#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace vx::timestamp {

using Clock = std::chrono::system_clock;

// "2026-12-16T16:10:57.123Z": UTC, milliseconds (floored), the form crash reports and viewer messages carry.
// The clock's first instants, before its first whole millisecond, are written as that millisecond.
std::string utcMilliseconds(Clock::time_point time);

// Reads that form back; none for anything else: an impossible date or time of day, a leap second, a time
// outside the clock's range (about 1677 to 2262).
std::optional<Clock::time_point> parseUtcMilliseconds(std::string_view text);

// "16:10:57.123" in local time.
std::string localTimeOfDayMilliseconds(Clock::time_point time);

}  // namespace vx::timestamp
