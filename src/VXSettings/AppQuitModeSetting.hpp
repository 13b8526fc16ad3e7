#pragma once

#include <string_view>

#include "VXDependencies/UserDefaultsSerializable.hpp"
#include "VXSettings/AppQuitMode.hpp"
#include "VXSettings/AskOrAlwaysUse.hpp"

namespace vx {

// What closing the application does: ask each time, or always one AppQuitMode.
using AppQuitModeSetting = AskOrAlwaysUse<AppQuitMode>;

template <>
struct SettingTypeName<AppQuitModeSetting> {
    static constexpr std::string_view value = "AppQuitModeSetting";
};

template <>
struct UserDefaultsSerializableTraits<AppQuitModeSetting> : StoredAsCodedValue<AppQuitModeSetting> {};

}  // namespace vx
