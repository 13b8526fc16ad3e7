// Settings files as the settings store reads them (either form, a dictionary at the top, only what the writer
// can write back), and the stored values of the real settings inside them:
// - what loads is written, and the written file loads as the same suite ("accepted means writable");
// - a stored value that reads as a setting, stored again as the setting stores itself, reads back as the same
//   setting, and the suite holding it stays writable unless that takes it past the limits.
// Two harnesses share this: settings_file takes the input as the file; settings_file_limits puts it into an
// XML suite beside a filler string whose written form (UTF-16 when one letter is not ASCII) lies within 64 KiB
// of the 64 MiB limit, below or above, so that the limits are met where a large settings file meets them.
// Each of its runs takes seconds, so scripts/fuzz runs it only when named.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzTarget.hpp"
#include "VXDependencies/UserDefaultsSerializable.hpp"
#include "VXDependencies/VXKeyboardShortcut.hpp"
#include "VXSettings/AppQuitModeSetting.hpp"
#include "VXSettings/AutostartMode.hpp"
#include "VXSettings/DocumentsDefaultFolder.hpp"
#include "VXSettings/HelperModeSetting.hpp"
#include "VXSettings/PDFMechanismSetting.hpp"
#include "defaults/SuiteFile.hpp"
#include "plist/BinaryReader.hpp"
#include "plist/BinaryWriter.hpp"
#include "plist/CodingError.hpp"

namespace vx::fuzz::settings {

using vx::plist::Dictionary;
using vx::plist::Value;

// An XML suite {"filler": a string near the limit once written, "v": the input's XML text}.
inline std::vector<std::uint8_t> nearTheLimits(vx::fuzz::Bytes bytes) {
    const auto where = bytes.take<std::uint8_t>();
    const bool utf16 = (bytes.take<std::uint8_t>() & 1) != 0;
    // The written string takes 2 bytes a letter as UTF-16, 1 as ASCII; the rest of the suite is small.
    const std::size_t target = vx::plist::maxDocumentSize - (64u << 10) + static_cast<std::size_t>(where) * 512;
    const std::size_t letters = utf16 ? target / 2 : target;
    std::string text = "<plist><dict><key>filler</key><string>" + std::string(letters, 'a') +
                       (utf16 ? "\xC3\xA9" : "") + "</string><key>v</key>";
    const std::span<const std::uint8_t> value = bytes.rest();
    text.append(reinterpret_cast<const char*>(value.data()), value.size());
    text += "</dict></plist>";
    return {text.begin(), text.end()};
}

inline bool pastTheLimits(const vx::plist::EncodingError& error) {
    const std::string what = error.what();
    return what.find("larger than 64 MiB") != std::string::npos || what.find("more than 1000000") != std::string::npos ||
           what.find("more than 256 MiB") != std::string::npos;
}

template <class Setting>
void storedAgain(const Dictionary& suite, const std::string& key, const Value& value) {
    using Stored = vx::StoredValueOf<Setting>;
    const std::optional<Stored> stored = vx::PropertyListForm<Stored>::cast(value);
    const std::optional<Setting> setting = stored ? vx::fromStoredValue<Setting>(*stored) : std::nullopt;
    if (!setting) {
        return;
    }
    const Stored again = vx::storedValue(*setting);
    vx::fuzz::check(vx::fromStoredValue<Setting>(again) == setting, "a setting stored again reads back as another");
    const std::optional<Value> object = vx::PropertyListForm<Stored>::bridge(again);
    if (!object) {
        return;
    }
    Dictionary changed = suite;
    changed.set(key, *object);
    try {
        vx::plist::writeBinary(changed);
    } catch (const vx::plist::EncodingError& error) {
        vx::fuzz::check(pastTheLimits(error), "a suite holding a setting stored again is not writable");
    }
}

// The property over one suite file's bytes.
inline void loadedSuiteIsWritable(std::span<const std::uint8_t> document) {
    const vx::defaults::detail::LoadedSuite loaded = vx::defaults::detail::loadSuite(document);
    if (!loaded.dictionary) {
        return;
    }
    std::vector<std::uint8_t> written;
    try {
        written = vx::plist::writeBinary(*loaded.dictionary);
    } catch (const vx::plist::EncodingError& error) {
        vx::fuzz::broken(std::string("a loaded suite is not writable: ") + error.what());
    }
    vx::fuzz::check(vx::defaults::detail::loadSuite(written).dictionary == loaded.dictionary,
                    "a written suite loads as another");
    for (const auto& [key, value] : *loaded.dictionary) {
        storedAgain<vx::AppQuitModeSetting>(*loaded.dictionary, key, value);
        storedAgain<vx::PDFMechanismSetting>(*loaded.dictionary, key, value);
        storedAgain<vx::HelperModeSetting>(*loaded.dictionary, key, value);
        storedAgain<vx::DocumentsDefaultFolder>(*loaded.dictionary, key, value);
        storedAgain<vx::AutostartMode>(*loaded.dictionary, key, value);
        storedAgain<vx::VXKeyboardShortcut>(*loaded.dictionary, key, value);
        storedAgain<std::chrono::system_clock::time_point>(*loaded.dictionary, key, value);
    }
}

}  // namespace vx::fuzz::settings
