/*
 * Converts signed 64-bit values to their absolute value as 32-bit integers, throwing
 * std::out_of_range when that does not fit. Optional overloads pass none through, and intValue
 * widens int32 back to int64.
 */
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>

namespace vx {

namespace detail {
// |value| when it fits Target; otherwise std::out_of_range (the smallest 64-bit integer included,
// whose absolute value no 64-bit integer holds).
template <class Target>
Target magnitude(std::int64_t value, const char* what) {
    // Checked first because negating this value would overflow before the range test could run.
    if (value == std::numeric_limits<std::int64_t>::min()) {
        throw std::out_of_range(what);
    }
    const std::uint64_t absolute = static_cast<std::uint64_t>(value < 0 ? -value : value);
    // int32 accepts at most 2147483647 and uint32 at most 4294967295; e.g. -3000000000 throws for
    // int32 but gives 3000000000 for uint32.
    if (absolute > static_cast<std::uint64_t>(std::numeric_limits<Target>::max())) {
        throw std::out_of_range(what);
    }
    return static_cast<Target>(absolute);
}
}  // namespace detail

inline std::int32_t int32Magnitude(std::int64_t value) {
    return detail::magnitude<std::int32_t>(value, "int32Magnitude: the magnitude does not fit 32 bits");
}

inline std::uint32_t uint32Magnitude(std::int64_t value) {
    return detail::magnitude<std::uint32_t>(value, "uint32Magnitude: the magnitude does not fit 32 bits");
}

inline std::optional<std::int32_t> int32Magnitude(std::optional<std::int64_t> value) {
    // None stays none; only a present value can throw.
    if (!value) {
        return std::nullopt;
    }
    return int32Magnitude(*value);
}

inline std::optional<std::uint32_t> uint32Magnitude(std::optional<std::int64_t> value) {
    if (!value) {
        return std::nullopt;
    }
    return uint32Magnitude(*value);
}

inline std::int64_t intValue(std::int32_t value) { return value; }

inline std::optional<std::int64_t> intValue(std::optional<std::int32_t> value) {
    if (!value) {
        return std::nullopt;
    }
    return *value;
}

}  // namespace vx
