/*
 * Finds a bundle folder, reads its Info.json, and serves info values and localized strings from
 * JSON string tables. Localizations are the <code>.lproj folders in the bundle. localizedEntry
 * picks one of them with chooseLanguage and reads <table>.json from it, while a bundle made by
 * localizationBundle reads its tables from its own folder. Copies of a Bundle share one
 * Localization and one Tables through shared_ptr, so listings, chosen tables and file reads are
 * cached once for all of them behind their mutexes.
 */
#include "bundle/Bundle.hpp"

#include <unicode/locid.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "bundle/ExecutableLocation.hpp"
#include "bundle/Languages.hpp"

namespace vx {

namespace {

// Function-local statics, so the references returned when nothing is found stay valid after the
// call.
const nlohmann::json& emptyObject() {
    static const nlohmann::json empty = nlohmann::json::object();
    return empty;
}

const nlohmann::json& nullValue() {
    static const nlohmann::json null;
    return null;
}

bool hasInfoFile(const std::filesystem::path& folder) {
    std::error_code error;
    return std::filesystem::is_regular_file(folder / "Info.json", error);
}

// For example, /usr/bin/tool checks /usr/bin/Info.json, then /usr/share/tool/Info.json. If neither
// exists, it falls back to /usr/bin.
std::filesystem::path mainBundleFolder() {
    std::filesystem::path program = executablePath();
    std::filesystem::path folder = program.parent_path();
    if (hasInfoFile(folder)) {
        return folder;
    }
    std::filesystem::path installed = folder.parent_path() / "share" / program.filename();
    return hasInfoFile(installed) ? installed : folder;
}

// The hash is transparent and is paired with std::equal_to<>, so a table can be searched with a
// string_view key without building a std::string.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

// One string table: key -> text.
using StringTable = std::unordered_map<std::string, std::string, TextHash, std::equal_to<>>;

// Never fails. A missing file gives an empty table without a message, a broken file gives an empty
// table with a line on stderr, and each non-text value is skipped on its own.
StringTable readStringTable(const std::filesystem::path& path) {
    StringTable table;
    std::string whyNot;
    std::optional<nlohmann::json> document = readJSONFile(path, &whyNot);
    if (!document) {
        // A language without this table is normal; a broken file is worth a line.
        if (whyNot != "absent") {
            std::fprintf(stderr, "%s: %s; table read as empty\n", path.c_str(), whyNot.c_str());
        }
        return table;
    }
    if (!document->is_object()) {
        std::fprintf(stderr, "%s: not a JSON object; table read as empty\n", path.c_str());
        return table;
    }
    for (auto& [key, value] : document->items()) {
        if (!value.is_string()) {
            std::fprintf(stderr, "%s: the value of \"%s\" is not a text; skipped\n", path.c_str(), key.c_str());
            continue;
        }
        table.emplace(key, std::move(value.get_ref<std::string&>()));
    }
    return table;
}

}  // namespace

// The string tables read from one bundle's files, by their path; shared by the bundle, its copies and its
// <code>.lproj bundles, so each file is read (and a broken one reported) once, whichever of them asks first.
// Held for the bundle's life, so views into them stay valid.
struct Bundle::Tables {
    std::mutex mutex;
    // Entries are never removed, so each StringTable reference handed out stays valid as long as
    // this Tables lives.
    std::map<std::filesystem::path, std::unique_ptr<const StringTable>> read;

    // Once a path has been read, it is never read again, so later edits to that file are not seen.
    const StringTable& table(const std::filesystem::path& file) {
        std::lock_guard lock(mutex);
        auto found = read.find(file);
        if (found == read.end()) {
            // Read under the lock: one read per table, whatever the threads.
            found = read.emplace(file, std::make_unique<const StringTable>(readStringTable(file))).first;
        }
        return *found->second;
    }
};

// What a bundle reads of its localisations, shared by its copies.
struct Bundle::Localization {
    // The table to read for one table name, for the list of preferred languages it was chosen for.
    struct Choice {
        // This is the address of the vector preferredLanguages() returned. It is compared by
        // address, not by content.
        const std::vector<std::string>* chosenFor = nullptr;
        const StringTable* table = nullptr;
    };

    explicit Localization(std::shared_ptr<Tables> tables) : tables(std::move(tables)) {}

    std::mutex mutex;
    // Empty until localizations() first lists the folder. After that, the list is fixed.
    std::optional<std::vector<std::string>> codes;
    std::shared_ptr<Tables> tables;
    // The <code>.lproj bundles, held for the bundle's life.
    std::map<std::string, std::unique_ptr<const Bundle>, std::less<>> folders;
    std::map<std::string, Choice, std::less<>> choices;
};

// A function-local static: it is built once, on the first call, even when several threads call at
// once.
const Bundle& Bundle::main() {
    static const Bundle bundle(mainBundleFolder());
    return bundle;
}

// tablesInFolder_ is true only when a Tables is passed, as localizationBundle does. Such a bundle
// reads its tables from its own folder and shares the parent's cache. Without one, the bundle gets
// a fresh Tables.
Bundle::Bundle(std::filesystem::path folder, nlohmann::json info, std::shared_ptr<Tables> tables)
    : path_(std::move(folder)),
      info_(std::make_shared<const nlohmann::json>(std::move(info))),
      tablesInFolder_(tables != nullptr),
      localization_(std::make_shared<Localization>(tables ? std::move(tables) : std::make_shared<Tables>())) {}

// Strict, unlike the folder constructor. It needs an existing directory and an Info.json object
// whose formatVersion is the integer 1. A value of 1.0 is not an integer and is refused.
std::optional<Bundle> Bundle::open(const std::filesystem::path& folder, std::string* whyNot) {
    auto fail = [whyNot](std::string reason) -> std::optional<Bundle> {
        if (whyNot != nullptr) {
            *whyNot = std::move(reason);
        }
        return std::nullopt;
    };
    std::error_code error;
    std::filesystem::file_status status = std::filesystem::status(folder, error);
    if (!std::filesystem::exists(status)) {
        return fail("absent");
    }
    if (!std::filesystem::is_directory(status)) {
        return fail("not a directory");
    }
    std::string problem;
    std::optional<nlohmann::json> info = readJSONFile(folder / "Info.json", &problem);
    if (!info) {
        // For example, a parse failure reads "Info.json malformed at byte 3".
        return fail(problem == "absent" ? "no Info.json" : "Info.json " + problem);
    }
    if (!info->is_object()) {
        return fail("Info.json is not a JSON object");
    }
    auto version = info->find("formatVersion");
    if (version == info->end() || !version->is_number_integer() || *version != 1) {
        return fail("Info.json has another formatVersion than 1");
    }
    return Bundle(folder, std::move(*info));
}

// Lenient: a missing or malformed Info.json gives an empty object. The parse without exceptions
// returns a discarded value, which is not an object and is replaced.
Bundle::Bundle(std::filesystem::path folder)
    : path_(std::move(folder)), localization_(std::make_shared<Localization>(std::make_shared<Tables>())) {
    std::ifstream file(path_ / "Info.json", std::ios::binary);
    nlohmann::json info = file ? nlohmann::json::parse(file, nullptr, false) : nlohmann::json();
    info_ = std::make_shared<const nlohmann::json>(info.is_object() ? std::move(info) : nlohmann::json::object());
}

URL Bundle::bundleURL() const { return URL::fileURLWithPath(path_.string(), true); }

const nlohmann::json& Bundle::infoDictionary() const { return *info_; }

// First tries the ICU default locale's full tag, such as "pt-BR", then its language alone, such as
// "pt". The first entry that is an object wins. If building the tag fails, only the language is
// tried.
const nlohmann::json& Bundle::localizedInfoDictionary() const {
    auto localizations = info_->find("localizations");
    if (localizations == info_->end() || !localizations->is_object()) {
        return emptyObject();
    }
    const icu::Locale& locale = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    std::string tag = locale.toLanguageTag<std::string>(status);
    for (const std::string& candidate : {U_SUCCESS(status) ? tag : std::string(), std::string(locale.getLanguage())}) {
        if (candidate.empty()) {
            continue;
        }
        auto entry = localizations->find(candidate);
        if (entry != localizations->end() && entry->is_object()) {
            return *entry;
        }
    }
    return emptyObject();
}

const nlohmann::json& Bundle::objectForInfoDictionaryKey(const std::string& key) const {
    // A localized value shadows the base value. If neither has the key, a null value is returned.
    for (const nlohmann::json* dictionary : {&localizedInfoDictionary(), info_.get()}) {
        auto value = dictionary->find(key);
        if (value != dictionary->end()) {
            return *value;
        }
    }
    return nullValue();
}

std::optional<std::string> Bundle::textForInfoDictionaryKey(const std::string& key) const {
    const nlohmann::json& value = objectForInfoDictionaryKey(key);
    return value.is_string() ? std::optional<std::string>(value.get<std::string>()) : std::nullopt;
}

std::optional<std::string> Bundle::bundleIdentifier() const { return textValue(*info_, "CFBundleIdentifier"); }

// The folder is listed once and the result is cached, so folders added later are not seen. A
// directory error ends the listing quietly and keeps the codes found so far.
std::vector<std::string> Bundle::localizations() const {
    std::lock_guard lock(localization_->mutex);
    if (!localization_->codes) {
        std::vector<std::string> codes;
        std::error_code error;
        for (std::filesystem::directory_iterator it(path_, error), end; !error && it != end; it.increment(error)) {
            std::filesystem::path name = it->path().filename();
            std::string code = name.stem().string();
            // For example, a directory named "de.lproj" gives "de", while a regular file with that
            // name is left out.
            if (name.extension() == ".lproj" && isValidLanguageCode(code) && it->is_directory(error)) {
                codes.push_back(code);
            }
        }
        std::sort(codes.begin(), codes.end());
        localization_->codes = std::move(codes);
    }
    return *localization_->codes;
}

std::string Bundle::developmentLocalization() const {
    return textValue(*info_, "developmentLanguage").value_or("en");
}

std::string Bundle::preferredLocalization() const {
    return chooseLanguage(localizations(), preferredLanguages(), developmentLocalization());
}

// Returns nullptr for an invalid or unlisted code. Each sub-bundle is created once and kept, so
// the pointer stays valid while this bundle's Localization lives.
const Bundle* Bundle::localizationBundle(std::string_view code) const {
    if (!isValidLanguageCode(code)) {
        return nullptr;
    }
    // localizations() takes the same mutex itself, so it is called before the lock below. Taking a
    // std::mutex twice on one thread would deadlock.
    std::vector<std::string> codes = localizations();
    if (std::find(codes.begin(), codes.end(), code) == codes.end()) {
        return nullptr;
    }
    std::lock_guard lock(localization_->mutex);
    auto found = localization_->folders.find(code);
    if (found == localization_->folders.end()) {
        std::string name = std::string(code) + ".lproj";
        auto folder =
            std::unique_ptr<const Bundle>(new Bundle(path_ / name, nlohmann::json::object(), localization_->tables));
        found = localization_->folders.emplace(std::string(code), std::move(folder)).first;
    }
    return found->second.get();
}

// The cached choice is reused only while preferredLanguages() returns the very same vector. If
// another vector is returned, the language is chosen again.
std::optional<std::string_view> Bundle::localizedEntry(std::string_view key, std::string_view table) const {
    if (!isValidTableName(table)) {
        return std::nullopt;
    }
    const std::vector<std::string>& wanted = preferredLanguages();
    const StringTable* entries = nullptr;
    {
        std::lock_guard lock(localization_->mutex);
        auto choice = localization_->choices.find(table);
        if (choice != localization_->choices.end() && choice->second.chosenFor == &wanted) {
            entries = choice->second.table;
        }
    }
    if (entries == nullptr) {
        std::string file = std::string(table) + ".json";
        // Like the call in localizationBundle, localizations() runs before the lock is taken,
        // because it locks the same mutex.
        if (!tablesInFolder_) {
            file = chooseLanguage(localizations(), wanted, developmentLocalization()) + ".lproj/" + file;
        }
        std::lock_guard lock(localization_->mutex);
        // Tables takes its own mutex while this one is held, always in this order.
        entries = &localization_->tables->table(path_ / file);
        localization_->choices.insert_or_assign(std::string(table), Localization::Choice{&wanted, entries});
    }
    auto entry = entries->find(key);
    // The view points into a table owned by Tables, which outlives this call for as long as any
    // copy of the bundle holds it.
    return entry == entries->end() ? std::nullopt : std::optional<std::string_view>(entry->second);
}

// Falls back to value if it is given and not empty, otherwise to the key. For example, key "OK"
// with value "" and no entry gives "OK".
std::string Bundle::localizedString(std::string_view key, std::optional<std::string_view> value,
                                    std::optional<std::string_view> table) const {
    if (std::optional<std::string_view> entry = localizedEntry(key, table.value_or("Localizable"))) {
        return std::string(*entry);
    }
    return std::string(value && !value->empty() ? *value : key);
}

// Failure reasons are "absent", "unreadable", "malformed at byte N", "malformed: a number out of
// range" or "malformed". Callers compare against "absent" to tell a missing file from a broken
// one.
std::optional<nlohmann::json> readJSONFile(const std::filesystem::path& path, std::string* whyNot) {
    auto fail = [whyNot](std::string reason) -> std::optional<nlohmann::json> {
        if (whyNot != nullptr) {
            *whyNot = std::move(reason);
        }
        return std::nullopt;
    };
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
        return fail("absent");
    }
    // A folder opens as a stream on Linux and reads as empty: only regular files count.
    std::ifstream file(path, std::ios::binary);
    if (!file || !std::filesystem::is_regular_file(path, error)) {
        return fail("unreadable");
    }
    std::string text(std::istreambuf_iterator<char>(file), {});
    if (file.bad()) {
        return fail("unreadable");
    }
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& parseError) {
        // nlohmann counts the bytes read, the offending one included; we name its offset from 0.
        return fail("malformed at byte " + std::to_string(parseError.byte > 0 ? parseError.byte - 1 : 0));
    } catch (const nlohmann::json::out_of_range&) {
        // Well-formed, but a number too large for a double.
        return fail("malformed: a number out of range");
    } catch (const nlohmann::json::exception&) {
        return fail("malformed");
    }
}

// Gives nullopt when the JSON is not an object, or when the key is missing or its value is not
// text.
std::optional<std::string> textValue(const nlohmann::json& dictionary, const std::string& key) {
    if (!dictionary.is_object()) {
        return std::nullopt;
    }
    auto value = dictionary.find(key);
    if (value == dictionary.end() || !value->is_string()) {
        return std::nullopt;
    }
    return value->get<std::string>();
}

}  // namespace vx
