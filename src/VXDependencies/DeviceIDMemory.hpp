#pragma once

#include <functional>
#include <optional>
#include <string>

#include "dependencies/DependencyProperty.hpp"
#include "shared_state/Shared.hpp"
#include "uuid/UUID.hpp"

namespace vx {

// The installation's identifier, and whether this process is the one that made it.
struct DeviceIDMemory {
    UUID uuid;
    // True when this process made and stored the identifier; false when it found one.
    bool isFirstLaunch = false;
    // Removes the stored identifier, so that the next process makes a new one; values already built keep
    // theirs. Callable from any thread.
    std::function<void()> reset;

    // The building rule, on the `userDefaults` store and `uuid` generator in force: as one transaction of
    // the store (under its cross-process lock), a stored text that parses as an identifier is taken as it
    // is; otherwise a new identifier is stored under "GUID" in upper case. So processes that start together
    // all end with one identifier, and exactly one of them made it.
    static DeviceIDMemory build();

    // The dependency key of `deviceIDMemory`. Live: built once per process, on first use, from the app-group
    // suite and random identifiers, whatever is in force then. Preview and test: that same value.
    static DeviceIDMemory liveValue();
    static DeviceIDMemory previewValue() { return liveValue(); }
    static DeviceIDMemory testValue() { return liveValue(); }
};

inline constexpr deps::DependencyProperty<DeviceIDMemory> deviceIDMemory{};

// The identifier's text under "GUID" of the `userDefaults` store in force, as a shared value (absent when
// nothing or no text is stored); setting it to absent removes the key. One per store for the process.
shared_state::Shared<std::optional<std::string>> storedDeviceID();

}  // namespace vx
