#pragma once

#include <compare>
#include <cstdint>

namespace vx {

// The state of a two- or three-state control, as a one-word integer.
struct ControlStateValue {
    std::intptr_t rawValue = 0;

    static constexpr ControlStateValue off() { return {0}; }
    static constexpr ControlStateValue on() { return {1}; }
    static constexpr ControlStateValue mixed() { return {-1}; }

    friend constexpr bool operator==(ControlStateValue, ControlStateValue) = default;
};

// True exactly when the state is 1.
constexpr bool isOne(ControlStateValue state) { return state.rawValue == 1; }

// Stores 1 for true, 0 for false.
constexpr void setIsOne(ControlStateValue& state, bool one) { state.rawValue = one ? 1 : 0; }

}  // namespace vx
