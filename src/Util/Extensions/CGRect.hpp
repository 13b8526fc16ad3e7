#pragma once

#include <cstddef>
#include <functional>

#include "Util/Extensions/Hasher.hpp"

namespace vx {

// A rectangle: origin and size in double precision.
struct CGRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    // Component by component, as doubles compare: -0.0 equals +0.0, NaN equals nothing.
    friend bool operator==(const CGRect&, const CGRect&) = default;

    // x, y, width, height in that order; -0.0 is fed as +0.0 so that equal rectangles hash alike.
    void hash(Hasher& hasher) const {
        for (const double component : {x, y, width, height}) {
            hasher.combine(component + 0.0);
        }
    }
};

}  // namespace vx

template <>
struct std::hash<vx::CGRect> {
    std::size_t operator()(const vx::CGRect& rect) const { return vx::hashOf(rect); }
};
