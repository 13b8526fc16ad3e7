#pragma once

#include "dependencies/DependencyProperty.hpp"

namespace vx::ui {

// Which system generation's behaviour the window code follows where it differs: 12, 13
// or 14. Every branch of the newest is built on Qt, so live and test values are 14;
// tests set 12 or 13 to reach the older branches.
struct FeatureLevelKey {
    using Value = int;
    static int liveValue() { return 14; }
    static int testValue() { return 14; }
};

inline constexpr deps::DependencyProperty<FeatureLevelKey> featureLevel{};

}  // namespace vx::ui
