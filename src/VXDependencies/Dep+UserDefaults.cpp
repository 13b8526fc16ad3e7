/*
 * Builds the userDefaults dependency's values. Live opens the app-group suite, or stops the
 * process when it cannot. Preview reuses the live value through the dependency library. Test makes
 * a fresh mock store.
 */
#include "VXDependencies/Dep+UserDefaults.hpp"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "VXDependencies/MockUserDefaults.hpp"
#include "defaults/FileUserDefaults.hpp"
#include "dependencies/DefaultValues.hpp"

namespace vx {

std::shared_ptr<defaults::UserDefaults> openSuiteOrStop(std::string_view suiteName) {
    try {
        return defaults::FileUserDefaults::open(suiteName);
    } catch (const std::invalid_argument& error) {
        // Only std::invalid_argument is caught here; any other exception from open propagates to
        // the caller.
        std::fprintf(stderr, "cannot open the user-defaults suite \"%s\": %s\n", std::string(suiteName).c_str(),
                     error.what());
        std::abort();
    }
}

UserDefaultsKey::Value UserDefaultsKey::liveValue() { return openSuiteOrStop(appGroupSuiteName); }

// Taken through deps::liveValue rather than by calling liveValue() again, so preview receives the
// store the dependency library hands out for live use.
UserDefaultsKey::Value UserDefaultsKey::previewValue() { return deps::liveValue<UserDefaultsKey>(); }

UserDefaultsKey::Value UserDefaultsKey::testValue() { return std::make_shared<MockUserDefaults>(); }

}  // namespace vx
