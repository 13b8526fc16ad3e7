#pragma once

#include <functional>

#include "Util/Combine/Driver.hpp"
#include "Util/Extensions/SleepState.hpp"
#include "dependencies/DependencyProperty.hpp"

namespace vx {

// Hands out the machine's sleep state as a Driver: awake first, then asleep before each sleep and awake
// after each wake, on the main thread. Its own dependency key.
struct SleepStateProvider {
    // Callable from any thread; each call gives a new, independent Driver.
    std::function<Driver<SleepState>()> driver;

    // Follows the desktop session's will-sleep and did-wake notifications.
    static SleepStateProvider liveValue();
    static SleepStateProvider previewValue();
    // A Driver that sends awake and finishes.
    static SleepStateProvider testValue();
};

inline constexpr deps::DependencyProperty<SleepStateProvider> sleepState{};

}  // namespace vx
