#pragma once

#include <functional>

#include "Util/Combine/Driver.hpp"
#include "VXDependencies/ShortcutSettings.hpp"

namespace vx::VXUserDefaults {

// The shortcut setting, a view over three keys of the `userDefaults` store:
//
//   doubleStroke(s): shortcutDisabled = false, singleShortcutEnabled = false, keyboardShortcut = s
//   singleStroke(s): shortcutDisabled = false, singleShortcutEnabled = true,  keyboardShortcut = s
//   none(s):         shortcutDisabled = true,  singleShortcutEnabled as it is, keyboardShortcut = s
//
// An absent shortcut is no keyboardShortcut key. The keys are stored in the forms their statics write and
// read with their statics' fallbacks. A get reads the three from one state of the suite and a set writes
// them as one transaction, so that no reader, crash or second writer ever sees a mix of two settings;
// the keys' observers are told after the set, one key after another.
ShortcutSettings shortcutSettings();
void setShortcutSettings(const ShortcutSettings& settings);
// Get, change, set.
void modifyShortcutSettings(const std::function<void(ShortcutSettings&)>& change);

// The setting about 10 ms after subscribing, then once after every burst of changes to the three keys (from
// this process or another) that has been quiet for 10 ms: each value is a fresh get. Debounced on
// VXScheduler::global() as it is when this is called; delivered on the main thread, shared among the
// subscribers and replayed to late ones. A new publisher at each call.
Driver<ShortcutSettings> shortcutSettingsPublisher();

}  // namespace vx::VXUserDefaults
