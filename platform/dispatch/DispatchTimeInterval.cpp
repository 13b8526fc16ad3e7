/*
 * Converts an interval's count to nanoseconds without wrapping and compares intervals by that
 * total, so finite intervals in different units are equal when their saturated totals match. count
 * returns the stored count whatever the unit, saturatingNanoseconds scales it by the unit's
 * factor, and operator== treats never separately.
 */
#include "dispatch/DispatchTimeInterval.hpp"

#include <limits>

namespace vx::dispatch {
namespace {

std::int64_t saturatingMultiply(std::int64_t n, std::int64_t factor) noexcept {
    std::int64_t product = 0;
    if (__builtin_mul_overflow(n, factor, &product)) {
        // The sign of the product follows n because every factor passed here is positive:
        // seconds(-10'000'000'000) gives -1e19, which is below the int64 range, so it saturates to
        // the minimum.
        return n < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    }
    return product;
}

}  // namespace

std::optional<std::int64_t> DispatchTimeInterval::count() const noexcept {
    switch (value_.index()) {
        case 0: return std::get<Seconds>(value_).count;
        case 1: return std::get<Milliseconds>(value_).count;
        case 2: return std::get<Microseconds>(value_).count;
        case 3: return std::get<Nanoseconds>(value_).count;
        default: return std::nullopt;
    }
}

std::optional<std::int64_t> DispatchTimeInterval::saturatingNanoseconds() const noexcept {
    switch (value_.index()) {
        case 0: return saturatingMultiply(std::get<Seconds>(value_).count, 1'000'000'000);
        case 1: return saturatingMultiply(std::get<Milliseconds>(value_).count, 1'000'000);
        case 2: return saturatingMultiply(std::get<Microseconds>(value_).count, 1'000);
        case 3: return std::get<Nanoseconds>(value_).count;
        default: return std::nullopt;
    }
}

bool operator==(const DispatchTimeInterval& a, const DispatchTimeInterval& b) noexcept {
    if (a.isNever() || b.isNever()) return a.isNever() && b.isNever();
    return a.saturatingNanoseconds() == b.saturatingNanoseconds();
}

}  // namespace vx::dispatch
