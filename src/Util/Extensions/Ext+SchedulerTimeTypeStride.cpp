#include "Util/Extensions/Ext+SchedulerTimeTypeStride.hpp"

#include <limits>
#include <stdexcept>
#include <string>

namespace vx::SchedulerTimeTypeStrideExt {
namespace {

Stride secondsTimes(std::int64_t n, std::int64_t secondsPerUnit, const char* what) {
    // Bound by the nanosecond product, not just the seconds: that is what the stride stores.
    const std::int64_t bound = std::numeric_limits<std::int64_t>::max() / (secondsPerUnit * 1'000'000'000);
    if (n > bound || n < -bound) throw std::overflow_error(std::string("Stride.") + what + ": count out of range");
    return Stride::seconds(n * secondsPerUnit);
}

}  // namespace

Stride minutes(std::int64_t n) { return secondsTimes(n, secondsPerMinute, "minutes"); }
Stride hours(std::int64_t n) { return secondsTimes(n, secondsPerHour, "hours"); }
Stride weeks(std::int64_t n) { return secondsTimes(n, secondsPerWeek, "weeks"); }

}  // namespace vx::SchedulerTimeTypeStrideExt
