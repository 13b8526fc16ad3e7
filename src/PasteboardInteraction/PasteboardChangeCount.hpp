#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace vx {

// A pasteboard change count, kept apart from other integers by its type. Compares and hashes
// as the raw value.
struct PasteboardChangeCount {
    std::int64_t rawValue = 0;

    constexpr PasteboardChangeCount() noexcept = default;
    constexpr explicit PasteboardChangeCount(std::int64_t value) noexcept : rawValue(value) {}

    friend constexpr auto operator<=>(PasteboardChangeCount, PasteboardChangeCount) noexcept = default;
    friend constexpr bool operator==(PasteboardChangeCount, PasteboardChangeCount) noexcept = default;
};

}  // namespace vx

template <>
struct std::hash<vx::PasteboardChangeCount> {
    std::size_t operator()(vx::PasteboardChangeCount count) const noexcept {
        return std::hash<std::int64_t>{}(count.rawValue);
    }
};
