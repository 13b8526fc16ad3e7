#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace vx::timestamp {

using Clock = std::chrono::system_clock;

// "2026-12-16T16:10:57.123Z": UTC, milliseconds, the form crash reports and viewer messages carry.
std::string utcMilliseconds(Clock::time_point time);

// Reads that form back; none for anything else.
std::optional<Clock::time_point> parseUtcMilliseconds(std::string_view text);

// "16:10:57.123" in local time.
std::string localTimeOfDayMilliseconds(Clock::time_point time);

}  // namespace vx::timestamp
