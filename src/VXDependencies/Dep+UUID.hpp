#pragma once

#include "dependencies/DependencyProperty.hpp"
#include "uuid/UUID.hpp"

namespace vx {

// The dependency key of `uuid`, where new identifiers come from. Live: random identifiers (version 4).
// Test: reports an unimplemented use and gives the all-zero identifier until the test puts its own
// generator in place (VXUserDefaults::zeroUUIDGenerator(), for one).
struct UUIDGeneratorKey {
    using Value = UUIDGenerator;
    static Value liveValue();
    static Value testValue();
};

inline constexpr deps::DependencyProperty<UUIDGeneratorKey> uuid{};

}  // namespace vx
