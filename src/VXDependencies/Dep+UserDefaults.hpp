#pragma once

#include <memory>
#include <string_view>

#include "defaults/UserDefaults.hpp"
#include "dependencies/DependencyProperty.hpp"

namespace vx {

// The app-group suite that holds the desktop application's settings.
inline constexpr std::string_view appGroupSuiteName = "group.com.morvane.Vorta";

// The dependency key of `userDefaults`.
struct UserDefaultsKey {
    using Value = std::shared_ptr<defaults::UserDefaults>;
    // The app-group suite's file-backed store, opened once for the process.
    static Value liveValue();
    // The live store itself.
    static Value previewValue();
    // A new, empty MockUserDefaults each time the container builds its test values.
    static Value testValue();
};

inline constexpr deps::DependencyProperty<UserDefaultsKey> userDefaults{};

// Opens the suite's file-backed store. A store that cannot read or write its file still works, in memory;
// an invalid suite name is a fault of the build and stops the process with a message.
std::shared_ptr<defaults::UserDefaults> openSuiteOrStop(std::string_view suiteName);

}  // namespace vx
