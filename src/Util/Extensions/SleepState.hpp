#pragma once

#include <array>
#include <cstddef>
#include <functional>

namespace vx {

// Whether the machine is going to sleep or running. Hashes as its case index (0 or 1).
enum class SleepState : int {
    asleep = 0,
    awake = 1,
};

// Every case, in declaration order.
inline constexpr std::array<SleepState, 2> allSleepStates{SleepState::asleep, SleepState::awake};

}  // namespace vx

template <>
struct std::hash<vx::SleepState> {
    std::size_t operator()(vx::SleepState state) const noexcept {
        return std::hash<int>{}(static_cast<int>(state));
    }
};
