#pragma once

#include <compare>
#include <concepts>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>

#include "dispatch/DispatchTime.hpp"
#include "dispatch/DispatchTimeInterval.hpp"

namespace vx::dispatch {

// The time type of the dispatch-queue scheduler: a DispatchTime, with a signed
// nanosecond Stride. Reached as DispatchQueue::SchedulerTimeType.
struct SchedulerTimeType {
    // A signed span in nanoseconds. Factories and arithmetic throw std::overflow_error
    // when the nanosecond count would leave the int64 range; nothing wraps.
    class Stride {
    public:
        constexpr Stride() noexcept = default;
        // From an interval; `never` and out-of-range totals saturate, as the platform does.
        explicit Stride(const DispatchTimeInterval& interval) noexcept;

        template <std::integral I>
        static Stride seconds(I n) {
            return fromScaled(toInt64(n), 1'000'000'000);
        }
        // Truncates toward zero, as the platform's conversion does.
        static Stride seconds(double s);
        static Stride milliseconds(std::int64_t n) { return fromScaled(n, 1'000'000); }
        static Stride microseconds(std::int64_t n) { return fromScaled(n, 1'000); }
        static constexpr Stride nanoseconds(std::int64_t n) noexcept { return Stride(n, Raw{}); }
        static constexpr Stride zero() noexcept { return Stride(); }

        constexpr std::int64_t magnitude() const noexcept { return magnitude_; }
        DispatchTimeInterval timeInterval() const noexcept { return DispatchTimeInterval::nanoseconds(magnitude_); }

        friend constexpr bool operator==(Stride, Stride) noexcept = default;
        friend constexpr auto operator<=>(Stride, Stride) noexcept = default;

        friend Stride operator+(Stride a, Stride b);
        friend Stride operator-(Stride a, Stride b);
        friend Stride operator*(Stride a, std::int64_t k);
        friend Stride operator*(std::int64_t k, Stride a) { return a * k; }
        Stride operator-() const;
        Stride& operator+=(Stride b) { return *this = *this + b; }
        Stride& operator-=(Stride b) { return *this = *this - b; }
        Stride& operator*=(std::int64_t k) { return *this = *this * k; }

    private:
        struct Raw {};
        constexpr Stride(std::int64_t ns, Raw) noexcept : magnitude_(ns) {}
        static Stride fromScaled(std::int64_t n, std::int64_t nanosecondsPerUnit);
        template <std::integral I>
        static std::int64_t toInt64(I n) {
            if (!std::in_range<std::int64_t>(n)) throw std::overflow_error("Stride: count out of range");
            return static_cast<std::int64_t>(n);
        }
        std::int64_t magnitude_ = 0;
    };

    DispatchTime dispatchTime;

    constexpr explicit SchedulerTimeType(DispatchTime t) noexcept : dispatchTime(t) {}
    static SchedulerTimeType now() noexcept { return SchedulerTimeType(DispatchTime::now()); }

    // Saturating, like DispatchTime arithmetic.
    SchedulerTimeType advanced(Stride n) const noexcept {
        return SchedulerTimeType(dispatchTime.advanced(n.magnitude()));
    }
    // Signed distance to `other`, saturated to the Stride range.
    Stride distance(SchedulerTimeType other) const noexcept;

    friend constexpr auto operator<=>(SchedulerTimeType, SchedulerTimeType) noexcept = default;
};

}  // namespace vx::dispatch
