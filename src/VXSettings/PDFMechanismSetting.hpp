#pragma once

#include <string_view>

#include "VXDependencies/UserDefaultsSerializable.hpp"
#include "VXSettings/AskOrAlwaysUse.hpp"
#include "VXSettings/PDFMechanism.hpp"

namespace vx {

// How a PDF file is translated: ask for each file, or always one PDFMechanism.
using PDFMechanismSetting = AskOrAlwaysUse<PDFMechanism>;

template <>
struct SettingTypeName<PDFMechanismSetting> {
    static constexpr std::string_view value = "PDFMechanismSetting";
};

template <>
struct UserDefaultsSerializableTraits<PDFMechanismSetting> : StoredAsCodedValue<PDFMechanismSetting> {};

}  // namespace vx
