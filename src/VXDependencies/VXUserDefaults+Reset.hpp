#pragma once

#include "defaults/UserDefaults.hpp"

namespace vx::VXUserDefaults {

// The operations on many stored values at once. Each applies its changes as one transaction of the
// `userDefaults` store (one write of the suite, under its cross-process lock); the statics follow through
// their observers. A write that fails is reported by the store, as any failed write is.

// Removes every application key, then every outside key but "GUID", "experimentOverrides",
// "featureDummyEnabled" and "logLevel". Debug keys are not touched.
void reset();
// Removes every debug key, then "experimentOverrides" and "logLevel".
void resetDebugValues();
// Moves the legacy store's entries under "VortaShared." into the suite without the prefix, and rewrites the
// data of a set of texts under "seenFeaturesModalFeatures" as the array of its members. The legacy entries
// are removed only once the suite's write reached the disk. The legacy store is the desktop application's own
// domain, ${XDG_CONFIG_HOME:-~/.config}/preferences/com.morvane.VortaCopyTranslator.plist.
void migrateLegacyValues();
void migrateLegacyValues(defaults::UserDefaults& legacy);

}  // namespace vx::VXUserDefaults
