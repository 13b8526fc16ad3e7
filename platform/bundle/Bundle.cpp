#include "bundle/Bundle.hpp"

#include <unicode/locid.h>

#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "bundle/ExecutableLocation.hpp"

namespace vx {

namespace {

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

std::filesystem::path mainBundleFolder() {
    std::filesystem::path program = executablePath();
    std::filesystem::path folder = program.parent_path();
    if (hasInfoFile(folder)) {
        return folder;
    }
    std::filesystem::path installed = folder.parent_path() / "share" / program.filename();
    return hasInfoFile(installed) ? installed : folder;
}

}  // namespace

const Bundle& Bundle::main() {
    static const Bundle bundle(mainBundleFolder());
    return bundle;
}

Bundle::Bundle(std::filesystem::path folder, nlohmann::json info)
    : path_(std::move(folder)), info_(std::make_shared<const nlohmann::json>(std::move(info))) {}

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

Bundle::Bundle(std::filesystem::path folder) : path_(std::move(folder)) {
    std::ifstream file(path_ / "Info.json", std::ios::binary);
    nlohmann::json info = file ? nlohmann::json::parse(file, nullptr, false) : nlohmann::json();
    info_ = std::make_shared<const nlohmann::json>(info.is_object() ? std::move(info) : nlohmann::json::object());
}

URL Bundle::bundleURL() const { return URL::fileURLWithPath(path_.string(), true); }

const nlohmann::json& Bundle::infoDictionary() const { return *info_; }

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
    }
}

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
