/*
 * The count is stored in one `uint64_t`, with its maximum value reserved to mean unlimited.
 */
#pragma once

#include <compare>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>

namespace vx::combine {

// How many more values a subscriber is willing to take: a count or unlimited.
// Arithmetic saturates: adding past the largest count gives unlimited, and
// subtracting never goes below zero; unlimited stays unlimited.
class Demand {
public:
    using Count = std::uint64_t;

    // The default is zero, the same as `none()`.
    constexpr Demand() = default;
    static constexpr Demand none() { return Demand(0); }
    static constexpr Demand unlimited() { return Demand(kUnlimited); }
    // `max` never makes unlimited: a count equal to the reserved value is lowered by one.
    // `max(UINT64_MAX)` is therefore the count `UINT64_MAX - 1`.
    static constexpr Demand max(Count n) { return Demand(n == kUnlimited ? kUnlimited - 1 : n); }

    constexpr bool isUnlimited() const { return value_ == kUnlimited; }
    constexpr bool isNone() const { return value_ == 0; }
    // The count, or nothing when unlimited.
    constexpr std::optional<Count> count() const {
        if (isUnlimited()) return std::nullopt;
        return value_;
    }

    friend constexpr Demand operator+(Demand a, Demand b) {
        if (a.isUnlimited() || b.isUnlimited()) return unlimited();
        Count sum = a.value_ + b.value_;
        // `sum < a.value_` detects wraparound. A sum that lands exactly on the reserved value also
        // counts as unlimited, so `max(UINT64_MAX - 1) + max(1)` is unlimited.
        if (sum < a.value_ || sum == kUnlimited) return unlimited();
        return Demand(sum);
    }
    friend constexpr Demand operator+(Demand a, Count b) { return a + Demand::max(b); }
    friend constexpr Demand operator-(Demand a, Demand b) {
        if (a.isUnlimited()) return a;
        // Subtracting an unlimited demand from a count leaves none. A finite difference is clamped
        // at zero, so `max(3) - max(5)` is none.
        if (b.isUnlimited()) return none();
        return Demand(a.value_ > b.value_ ? a.value_ - b.value_ : 0);
    }
    friend constexpr Demand operator-(Demand a, Count b) { return a - Demand::max(b); }
    constexpr Demand& operator+=(Demand b) { return *this = *this + b; }
    constexpr Demand& operator+=(Count b) { return *this = *this + b; }
    constexpr Demand& operator-=(Demand b) { return *this = *this - b; }
    constexpr Demand& operator-=(Count b) { return *this = *this - b; }

    friend constexpr bool operator==(Demand, Demand) = default;
    // Comparing the raw values puts unlimited above every count.
    friend constexpr auto operator<=>(Demand a, Demand b) { return a.value_ <=> b.value_; }
    // Unlimited never equals a plain count, even `UINT64_MAX`, and always orders above it.
    friend constexpr bool operator==(Demand a, Count b) { return !a.isUnlimited() && a.value_ == b; }
    friend constexpr auto operator<=>(Demand a, Count b) {
        return a.isUnlimited() ? std::strong_ordering::greater : a.value_ <=> b;
    }

    friend std::ostream& operator<<(std::ostream& os, Demand d) {
        if (d.isUnlimited()) return os << "unlimited";
        return os << "max(" << d.value_ << ")";
    }

private:
    static constexpr Count kUnlimited = std::numeric_limits<Count>::max();
    constexpr explicit Demand(Count v) : value_(v) {}
    Count value_ = 0;
};

} // namespace vx::combine
