#pragma once

#include <compare>
#include <cstdint>
#include <limits>

#include "dispatch/DispatchTimeInterval.hpp"

namespace vx::dispatch {

// A point on the monotonic clock (CLOCK_MONOTONIC), in nanoseconds of uptime.
// Arithmetic saturates: adding `never` or a huge span gives distantFuture.
class DispatchTime {
public:
    constexpr DispatchTime() noexcept = default;
    constexpr explicit DispatchTime(std::uint64_t uptimeNanoseconds) noexcept : uptime_(uptimeNanoseconds) {}

    static DispatchTime now() noexcept;
    static constexpr DispatchTime distantFuture() noexcept {
        return DispatchTime(std::numeric_limits<std::uint64_t>::max());
    }

    constexpr std::uint64_t uptimeNanoseconds() const noexcept { return uptime_; }
    constexpr bool isDistantFuture() const noexcept { return uptime_ == std::numeric_limits<std::uint64_t>::max(); }

    // Adds a signed nanosecond count, saturating at 0 and at distantFuture.
    DispatchTime advanced(std::int64_t nanoseconds) const noexcept;

    friend constexpr auto operator<=>(DispatchTime, DispatchTime) noexcept = default;
    friend DispatchTime operator+(DispatchTime t, const DispatchTimeInterval& interval) noexcept;
    friend DispatchTime operator-(DispatchTime t, const DispatchTimeInterval& interval) noexcept;
    // Seconds as a double, the way `.now() + 0.5` reads.
    friend DispatchTime operator+(DispatchTime t, double seconds) noexcept;

private:
    std::uint64_t uptime_ = 0;
};

}  // namespace vx::dispatch
