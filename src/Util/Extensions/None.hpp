#pragma once

#include <cstddef>
#include <functional>

#include "Util/Extensions/Hasher.hpp"

// Xlib defines None as a macro; keep it out of this header whatever was included before.
#pragma push_macro("None")
#undef None

namespace vx {

// An empty value: every two are equal and hashing feeds nothing.
struct None {
    void hash(Hasher&) const {}
    friend bool operator==(const None&, const None&) { return true; }
};

}  // namespace vx

template <>
struct std::hash<vx::None> {
    std::size_t operator()(const vx::None& value) const { return vx::hashOf(value); }
};

#pragma pop_macro("None")
