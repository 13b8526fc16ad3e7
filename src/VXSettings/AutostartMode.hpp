#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "Util/Extensions/CaseIterable.hpp"
#include "VXDependencies/UserDefaultsSerializable.hpp"

namespace vx {

// Whether the application starts with the session. Stored as its raw value; only kept here, nothing
// registers the application to start.
enum class AutostartMode : std::int64_t { launchHelper = 1, disabled = 2 };

// AutostartMode.Parameters: the arguments the application is started with at session start.
struct AutostartModeParameters {
    AutostartModeParameters() = delete;
    static constexpr std::string_view silent = "--silent";
};

template <>
struct CaseIterableTraits<AutostartMode> {
    static constexpr std::array<AutostartMode, 2> allCases() { return {AutostartMode::launchHelper, AutostartMode::disabled}; }
};

template <>
struct UserDefaultsSerializableTraits<AutostartMode> : StoredAsRawValue<AutostartMode> {};

}  // namespace vx
