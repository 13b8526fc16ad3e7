/*
 * Reads the monotonic clock and does saturating arithmetic on DispatchTime: each operator turns an
 * interval or a count of seconds into signed nanoseconds and passes it to advanced, which clamps
 * at 0 and at distantFuture.
 */
#include "dispatch/DispatchTime.hpp"

#include <time.h>

#include <cmath>

namespace vx::dispatch {

DispatchTime DispatchTime::now() noexcept {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // For example, 2 s and 5 ns give 2000000005.
    return DispatchTime(static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(ts.tv_nsec));
}

DispatchTime DispatchTime::advanced(std::int64_t nanoseconds) const noexcept {
    // distantFuture stays put, so subtracting from "never" still means never.
    if (isDistantFuture()) return *this;
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    if (nanoseconds >= 0) {
        const auto n = static_cast<std::uint64_t>(nanoseconds);
        // Comparing before adding avoids wraparound: max minus 10 advanced by 20 gives max.
        return DispatchTime(uptime_ >= kMax - n ? kMax : uptime_ + n);
    }
    // Negate in unsigned arithmetic so that INT64_MIN does not overflow.
    const auto n = static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(nanoseconds);
    return DispatchTime(uptime_ <= n ? 0 : uptime_ - n);
}

DispatchTime operator+(DispatchTime t, const DispatchTimeInterval& interval) noexcept {
    const auto ns = interval.saturatingNanoseconds();
    // The largest span means "for ever", as a saturated `never` would.
    if (!ns || *ns == std::numeric_limits<std::int64_t>::max()) return DispatchTime::distantFuture();
    return t.advanced(*ns);
}

DispatchTime operator-(DispatchTime t, const DispatchTimeInterval& interval) noexcept {
    const auto ns = interval.saturatingNanoseconds();
    if (!ns) return DispatchTime::distantFuture();
    // Negating INT64_MIN would overflow, so this advances by INT64_MAX, one nanosecond short.
    if (*ns == std::numeric_limits<std::int64_t>::min()) return t.advanced(std::numeric_limits<std::int64_t>::max());
    return t.advanced(-*ns);
}

DispatchTime operator+(DispatchTime t, double seconds) noexcept {
    if (std::isnan(seconds)) return t;
    const double ns = seconds * 1e9;
    // 9.2e18 lies just under INT64_MAX, so the cast below stays in range.
    if (ns >= 9.2e18) return DispatchTime::distantFuture();
    if (ns <= -9.2e18) return DispatchTime(0);
    // The cast truncates toward zero: 1.5e-9 s becomes 1 ns.
    return t.advanced(static_cast<std::int64_t>(ns));
}

}  // namespace vx::dispatch
