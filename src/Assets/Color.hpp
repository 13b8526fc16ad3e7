#pragma once

#include <cstdint>

namespace vx {

class ColorAsset;

// One colour: red, green, blue and alpha, eight bits each.
struct Rgba {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 0;

    friend bool operator==(const Rgba&, const Rgba&) = default;
};

// A colour as the declarative views use it: a plain value with its light and its dark appearance.
// The default value is transparent in both.
class Color {
public:
    constexpr Color() = default;
    constexpr Color(Rgba light, Rgba dark) : light(light), dark(dark) {}
    // The asset's colour, looked up in the resource bundle on every call without touching the asset's
    // cache; transparent when the bundle lacks the name.
    explicit Color(const ColorAsset& asset);

    Rgba light;
    Rgba dark;

    friend bool operator==(const Color&, const Color&) = default;

#include "Assets/ColorProperties.inc"
};

}  // namespace vx
