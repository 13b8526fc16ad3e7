#pragma once

#include "VXDependencies/DefaultsValue.hpp"
#include "VXSettings/AppQuitModeSetting.hpp"
#include "VXSettings/AutostartMode.hpp"
#include "VXSettings/DocumentsDefaultFolder.hpp"
#include "VXSettings/HelperModeSetting.hpp"
#include "VXSettings/PDFMechanismSetting.hpp"

// The choices of the application's settings: (static and outside key, value type, default).
#define VX_SETTINGS_STATICS(X)                                                              \
    X(appQuitMode, ::vx::AppQuitModeSetting, ::vx::AppQuitModeSetting::ask())               \
    X(autostartMode, ::vx::AutostartMode, ::vx::AutostartMode::launchHelper)                \
    X(documentsDefaultFolder, ::vx::DocumentsDefaultFolder, ::vx::DocumentsDefaultFolder::askAlways()) \
    X(helperMode, ::vx::HelperModeSetting, ::vx::HelperModeSetting::useHelper)              \
    X(pdfMechanism, ::vx::PDFMechanismSetting, ::vx::PDFMechanismSetting::ask())

namespace vx::VXUserDefaults {

// One stored value per setting, under the outside key of its name. Made on first use, once, whichever
// thread comes first; every use works on the store that `userDefaults` gives then.
#define VX_SETTINGS_DECLARE_STATIC(name, V, defaultValue) const DefaultsValue<V>& name();
VX_SETTINGS_STATICS(VX_SETTINGS_DECLARE_STATIC)
#undef VX_SETTINGS_DECLARE_STATIC

}  // namespace vx::VXUserDefaults
