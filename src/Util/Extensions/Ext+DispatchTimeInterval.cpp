/*
 * Builds seconds-case dispatch intervals from minute, hour and week counts with an overflow check,
 * and converts each counted interval case back to seconds as a double.
 */
#include "Util/Extensions/Ext+DispatchTimeInterval.hpp"

#include <limits>
#include <stdexcept>
#include <variant>

namespace vx {
namespace DispatchTimeIntervalExt {
namespace {

dispatch::DispatchTimeInterval secondsTimes(std::int64_t n, std::int64_t secondsPerUnit, const char* what) {
    // Dividing max by the unit gives the largest count whose product fits: for weeks
    // 9223372036854775807 / 604800 is 15250284452471, so any larger count throws before the
    // multiplication could overflow.
    const std::int64_t bound = std::numeric_limits<std::int64_t>::max() / secondsPerUnit;
    // The unit name goes into the message, e.g. "DispatchTimeInterval.hours: count out of range".
    if (n > bound || n < -bound) throw std::overflow_error(std::string("DispatchTimeInterval.") + what + ": count out of range");
    return dispatch::DispatchTimeInterval::seconds(n * secondsPerUnit);
}

}  // namespace

dispatch::DispatchTimeInterval minutes(std::int64_t n) { return secondsTimes(n, secondsPerMinute, "minutes"); }
dispatch::DispatchTimeInterval hours(std::int64_t n) { return secondsTimes(n, secondsPerHour, "hours"); }
dispatch::DispatchTimeInterval weeks(std::int64_t n) { return secondsTimes(n, secondsPerWeek, "weeks"); }

}  // namespace DispatchTimeIntervalExt

std::optional<double> timeInterval(const dispatch::DispatchTimeInterval& interval) noexcept {
    using I = dispatch::DispatchTimeInterval;
    return std::visit(
        [](const auto& v) -> std::optional<double> {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, I::Seconds>) {
                return static_cast<double>(v.count);
            } else if constexpr (std::is_same_v<V, I::Milliseconds>) {
                return static_cast<double>(v.count) / 1000.0;
            } else if constexpr (std::is_same_v<V, I::Microseconds>) {
                return static_cast<double>(v.count) / 1000000.0;
            } else if constexpr (std::is_same_v<V, I::Nanoseconds>) {
                return static_cast<double>(v.count) / 1000000000.0;
            } else {
                // Any case other than the four counted units, such as never, yields none.
                return std::nullopt;
            }
        },
        interval.value());
}

}  // namespace vx
