#pragma once

#include <cstdint>

#include "dispatch/DispatchQueue.hpp"

namespace vx {

// Whole-minute, whole-hour and whole-week strides of the dispatch-queue scheduler,
// built with its integer-seconds factory. The stride counts nanoseconds, so a count
// is accepted only if count * seconds-per-unit * 10^9 fits in int64; any other count
// throws std::overflow_error.
namespace SchedulerTimeTypeStrideExt {

using Stride = dispatch::DispatchQueue::SchedulerTimeType::Stride;

inline constexpr std::int64_t secondsPerMinute = 60;
inline constexpr std::int64_t secondsPerHour = 3600;
inline constexpr std::int64_t secondsPerWeek = 604800;  // 7 * 24 * 3600

Stride minutes(std::int64_t n);
Stride hours(std::int64_t n);
Stride weeks(std::int64_t n);

}  // namespace SchedulerTimeTypeStrideExt
}  // namespace vx
