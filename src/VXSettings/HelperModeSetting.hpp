#pragma once

#include <array>
#include <string_view>

#include "VXDependencies/UserDefaultsSerializable.hpp"
#include "VXSettings/CodedCases.hpp"

namespace vx {

// Whether copying with the shortcut goes through the helper or opens the application.
enum class HelperModeSetting { useHelper, openInApp };

template <>
struct CodedCases<HelperModeSetting> {
    static constexpr std::string_view typeName = "HelperModeSetting";
    static constexpr std::array<std::string_view, 2> names = {"useHelper", "openInApp"};
};

template <>
struct UserDefaultsSerializableTraits<HelperModeSetting> : StoredAsCodedValue<HelperModeSetting> {};

}  // namespace vx
