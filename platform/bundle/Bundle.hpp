#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "url/URL.hpp"

namespace vx {

// A folder of the program's with its information in "Info.json": a JSON object
// of keys such as "CFBundleIdentifier" and "CFBundleName", and under
// "localizations" an object per language tag with localised values.
class Bundle {
public:
    // The running program's bundle, found from its own file once per process:
    // <folder>/Info.json, else <folder>/../share/<program name>/Info.json; with
    // neither, the program's folder with an empty dictionary.
    static const Bundle& main();

    // The bundle at `folder`. A missing or unreadable Info.json, or one that is
    // not a JSON object, gives an empty dictionary.
    explicit Bundle(std::filesystem::path folder);

    // A resource bundle: opens only when `folder` is a directory (links
    // followed) whose Info.json is a JSON object with "formatVersion" 1. When it
    // does not open, `whyNot` (if given) receives the reason in a few words.
    static std::optional<Bundle> open(const std::filesystem::path& folder, std::string* whyNot = nullptr);

    const std::filesystem::path& bundlePath() const { return path_; }
    URL bundleURL() const;

    // The whole information dictionary (a JSON object, maybe empty).
    const nlohmann::json& infoDictionary() const;
    // The entry of "localizations" for the default locale: its full language
    // tag first, then its language alone; an empty object when neither is there.
    const nlohmann::json& localizedInfoDictionary() const;

    // The value under `key`, the localised one first; null when neither has it.
    const nlohmann::json& objectForInfoDictionaryKey(const std::string& key) const;
    // The same when it is a text; none otherwise.
    std::optional<std::string> textForInfoDictionaryKey(const std::string& key) const;
    // "CFBundleIdentifier" when it is a text.
    std::optional<std::string> bundleIdentifier() const;

    // Localised strings. A table is a JSON object of key -> text, <code>.lproj/<table>.json, read at its first
    // use and then held; a malformed file gives one line on stderr and counts as empty, a value that is not a
    // text gives a line naming its key and is skipped. Any thread may look up.

    // The codes of the bundle's <code>.lproj folders (valid codes only), read once.
    std::vector<std::string> localizations() const;
    // "developmentLanguage" of Info.json, else "en".
    std::string developmentLocalization() const;
    // The first of the preferred languages that has a folder, else the development language.
    std::string preferredLocalization() const;
    // The folder <code>.lproj as a bundle that reads its tables from itself, held by this bundle; null when
    // the code is not a valid language code or there is no such folder. No other path is ever opened.
    const Bundle* localizationBundle(std::string_view code) const;

    // The entry of `key` in `table` for the preferred localisation; valid as long as this bundle. None for a
    // missing entry and for a table name outside [A-Za-z0-9_-].
    std::optional<std::string_view> localizedEntry(std::string_view key, std::string_view table) const;
    // The entry; else `value` when it is given and not empty; else the key. The table defaults to
    // "Localizable".
    std::string localizedString(std::string_view key, std::optional<std::string_view> value = std::nullopt,
                                std::optional<std::string_view> table = std::nullopt) const;

private:
    struct Tables;
    struct Localization;

    // With `tables`: a <code>.lproj bundle, its tables at its top, read into its parent's `tables`.
    Bundle(std::filesystem::path folder, nlohmann::json info, std::shared_ptr<Tables> tables = nullptr);

    std::filesystem::path path_;
    std::shared_ptr<const nlohmann::json> info_;
    // A <code>.lproj bundle has its tables at its top.
    bool tablesInFolder_ = false;
    std::shared_ptr<Localization> localization_;
};

// The JSON document in the file at `path`; none when the file is missing or
// unreadable or does not parse, with `whyNot` (if given) saying which:
// "absent", "unreadable" or "malformed at byte N" (the offset of the first byte that does not fit, from 0),
// or "malformed: a number out of range" for a number too large for a double.
std::optional<nlohmann::json> readJSONFile(const std::filesystem::path& path, std::string* whyNot = nullptr);

// A text value of a JSON dictionary, none when absent or not a text.
std::optional<std::string> textValue(const nlohmann::json& dictionary, const std::string& key);

}  // namespace vx
