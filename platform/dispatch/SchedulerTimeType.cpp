/*
 * Builds nanosecond Strides from counts, seconds and intervals, and does Stride arithmetic with
 * the overflow-checking builtins, throwing std::overflow_error rather than wrapping. Only the
 * interval constructor and distance saturate instead of throwing: they clamp to the int64 range.
 */
#include "dispatch/SchedulerTimeType.hpp"

#include <cmath>

namespace vx::dispatch {

using Stride = SchedulerTimeType::Stride;

Stride::Stride(const DispatchTimeInterval& interval) noexcept
    : magnitude_(interval.saturatingNanoseconds().value_or(std::numeric_limits<std::int64_t>::max())) {}

Stride Stride::fromScaled(std::int64_t n, std::int64_t nanosecondsPerUnit) {
    std::int64_t ns = 0;
    if (__builtin_mul_overflow(n, nanosecondsPerUnit, &ns)) throw std::overflow_error("Stride: nanosecond count out of range");
    return Stride(ns, Raw{});
}

Stride Stride::seconds(double s) {
    // Truncation happens before the range test: 1.9999999999 seconds gives 1999999999.9, which
    // truncates to 1999999999 ns.
    const double ns = std::trunc(s * 1e9);
    // 2^63 is exactly representable; anything at or beyond it (or NaN) does not fit.
    if (!(ns >= -9223372036854775808.0 && ns < 9223372036854775808.0)) {
        throw std::overflow_error("Stride: seconds out of range");
    }
    return Stride(static_cast<std::int64_t>(ns), Raw{});
}

Stride operator+(Stride a, Stride b) {
    std::int64_t r = 0;
    if (__builtin_add_overflow(a.magnitude_, b.magnitude_, &r)) throw std::overflow_error("Stride: sum out of range");
    return Stride(r, Stride::Raw{});
}

Stride operator-(Stride a, Stride b) {
    std::int64_t r = 0;
    if (__builtin_sub_overflow(a.magnitude_, b.magnitude_, &r)) throw std::overflow_error("Stride: difference out of range");
    return Stride(r, Stride::Raw{});
}

Stride operator*(Stride a, std::int64_t k) {
    std::int64_t r = 0;
    if (__builtin_mul_overflow(a.magnitude_, k, &r)) throw std::overflow_error("Stride: product out of range");
    return Stride(r, Stride::Raw{});
}

Stride Stride::operator-() const {
    // The int64 minimum has no positive counterpart, so negating it is the one case that fails.
    if (magnitude_ == std::numeric_limits<std::int64_t>::min()) throw std::overflow_error("Stride: negation out of range");
    return Stride(-magnitude_, Raw{});
}

Stride SchedulerTimeType::distance(SchedulerTimeType other) const noexcept {
    const std::uint64_t a = dispatchTime.uptimeNanoseconds();
    const std::uint64_t b = other.dispatchTime.uptimeNanoseconds();
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // The unsigned difference is taken in the order that cannot wrap and then clamped: a = 10, b =
    // 4 takes the second branch and returns -6, and any gap above INT64_MAX saturates.
    if (b >= a) return Stride::nanoseconds(b - a > kMax ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(b - a));
    return Stride::nanoseconds(a - b > kMax ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(a - b));
}

}  // namespace vx::dispatch
