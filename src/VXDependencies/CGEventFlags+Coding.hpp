#pragma once

#include <cstdint>
#include <string>

#include "events/CGEventFlags.hpp"
#include "plist/Coder.hpp"

// Event flags are coded as their raw value, one unsigned 64-bit integer.
template <>
struct vx::plist::Coding<vx::CGEventFlags> {
    static std::string typeName() { return "CGEventFlags"; }
    static void encode(vx::CGEventFlags flags, Encoder& encoder) {
        Coding<std::uint64_t>::encode(flags.rawValue, encoder);
    }
    static vx::CGEventFlags decode(Decoder& decoder) { return {Coding<std::uint64_t>::decode(decoder)}; }
};
