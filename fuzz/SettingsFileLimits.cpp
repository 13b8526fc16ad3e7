// Settings files near the limits; see SettingsFile.hpp.

#include "SettingsFile.hpp"

VX_FUZZ_TARGET(settings_file_limits) {
    const std::vector<std::uint8_t> document = vx::fuzz::settings::nearTheLimits(vx::fuzz::Bytes(input));
    vx::fuzz::settings::loadedSuiteIsWritable(document);
}
