#pragma once

#include <optional>
#include <string>

#include "reflection/Reflect.hpp"

// Values that both printer test files print.
namespace vx::tavrel_test {

struct Point {
    int x;
    int y;
    VX_REFLECT(Point, x, y)
};
struct Wrapper {
    int count;
    VX_REFLECT(Wrapper, count)
};
// An enumeration whose own description hides the case's parentheses: describing it fails.
struct Opaque {
    reflection::EnumCase reflectCase() const { return reflection::EnumCase{"case", {{std::nullopt, 1}}}; }
    std::string description() const { return "opaque"; }
};

}  // namespace vx::tavrel_test
