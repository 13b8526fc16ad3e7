// Settings files as the settings store reads them; see SettingsFile.hpp.

#include "SettingsFile.hpp"

VX_FUZZ_TARGET(settings_file) { vx::fuzz::settings::loadedSuiteIsWritable(input); }
