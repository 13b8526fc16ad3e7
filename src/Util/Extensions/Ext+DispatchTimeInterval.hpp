#pragma once

#include <cstdint>
#include <optional>

#include "dispatch/DispatchTimeInterval.hpp"

namespace vx {

// Whole-minute, whole-hour and whole-week intervals, always in the seconds case.
// A count whose product does not fit in int64 throws std::overflow_error.
namespace DispatchTimeIntervalExt {

inline constexpr std::int64_t secondsPerMinute = 60;
inline constexpr std::int64_t secondsPerHour = 3600;
inline constexpr std::int64_t secondsPerWeek = 604800;  // 7 * 24 * 3600

dispatch::DispatchTimeInterval minutes(std::int64_t n);
dispatch::DispatchTimeInterval hours(std::int64_t n);
dispatch::DispatchTimeInterval weeks(std::int64_t n);

}  // namespace DispatchTimeIntervalExt

// The interval in seconds: the count converted to a double, then one division by the
// unit (1500 milliseconds is 1.5). None for `never`.
std::optional<double> timeInterval(const dispatch::DispatchTimeInterval& interval) noexcept;

}  // namespace vx
