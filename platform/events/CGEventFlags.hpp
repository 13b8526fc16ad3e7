#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace vx {

// The flags of a keyboard event: modifier keys held and where the key sits. A plain 64-bit set, so a
// recorded shortcut keeps exactly the bits it was recorded with.
struct CGEventFlags {
    std::uint64_t rawValue = 0;

    static constexpr std::uint64_t maskCapsLock = 0x10000;
    static constexpr std::uint64_t maskShift = 0x20000;
    static constexpr std::uint64_t maskControl = 0x40000;
    static constexpr std::uint64_t maskOption = 0x80000;
    static constexpr std::uint64_t maskCommand = 0x100000;
    static constexpr std::uint64_t maskNumericPad = 0x200000;
    static constexpr std::uint64_t maskHelp = 0x400000;
    static constexpr std::uint64_t maskFunction = 0x800000;

    static const CGEventFlags deviceIndependentFlagsMask;
    static const CGEventFlags modifierFlagsMask;
    static const CGEventFlags shortcutModifiersMask;

    // True when every bit of `flags` is set here.
    constexpr bool contains(std::uint64_t flags) const { return (rawValue & flags) == flags; }
    constexpr bool contains(CGEventFlags flags) const { return contains(flags.rawValue); }

    friend constexpr CGEventFlags operator|(CGEventFlags lhs, CGEventFlags rhs) {
        return {lhs.rawValue | rhs.rawValue};
    }
    friend constexpr CGEventFlags operator&(CGEventFlags lhs, CGEventFlags rhs) {
        return {lhs.rawValue & rhs.rawValue};
    }
    friend constexpr bool operator==(CGEventFlags, CGEventFlags) = default;
};

inline constexpr CGEventFlags CGEventFlags::deviceIndependentFlagsMask{0xFFFF0000};
inline constexpr CGEventFlags CGEventFlags::modifierFlagsMask{0xFF0000};
inline constexpr CGEventFlags CGEventFlags::shortcutModifiersMask{0x1E0000};

}  // namespace vx

template <>
struct std::hash<vx::CGEventFlags> {
    std::size_t operator()(vx::CGEventFlags flags) const noexcept { return std::hash<std::uint64_t>{}(flags.rawValue); }
};
