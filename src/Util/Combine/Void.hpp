#pragma once

#include <ostream>

namespace vx {

// The one empty value of the library: a signal that carries nothing (a tick,
// a trigger, "this happened"). Every two are equal.
struct Void {
    friend bool operator==(Void, Void) { return true; }
    friend std::ostream& operator<<(std::ostream& os, Void) { return os << "()"; }
};

} // namespace vx
