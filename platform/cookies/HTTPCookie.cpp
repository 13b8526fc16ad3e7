/*
 * Builds cookies from a property map and converts them to and from a JSON archive. fromProperties
 * checks every key against propertyKeys and the kind of every value, requires "Name", "Value" and
 * "Path" as text, keeps name and value fit for a Cookie header, and takes the domain from "Domain"
 * or the host of "OriginURL". archivedData writes the properties in propertyKeys order inside a
 * format and version envelope. fromArchivedData reads that envelope strictly through
 * propertiesOfArchive, then passes the result through fromProperties, so an archive must also
 * describe an acceptable cookie.
 */
#include "cookies/HTTPCookie.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "url/URL.hpp"

namespace vx {
namespace {

namespace Keys = HTTPCookiePropertyKeys;

constexpr std::string_view archiveFormat = "vx.http-cookie";
constexpr int archiveVersion = 1;
// Far more than any browser keeps for one cookie (4 KiB), and a bound on what is parsed.
constexpr std::size_t maximumArchiveSize = 64 * 1024;

// True only when the key is present and holds text; a Date under the key counts as missing.
bool isText(const HTTPCookie::Properties& properties, std::string_view key) {
    auto found = properties.find(key);
    return found != properties.end() && std::holds_alternative<std::string>(found->second);
}

// Control characters and ";" would end or split the cookie in a Cookie header.
bool fitsCookieHeader(const std::string& text) {
    // Bytes are taken as unsigned so that UTF-8 bytes above 0x7f pass instead of reading as
    // negative and failing the first test.
    return std::ranges::none_of(text, [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f || byte == ';';
    });
}

// Archives are JSON, which holds only UTF-8; the archive's own writer is the judge.
bool isUtf8(const std::string& text) {
    // With nlohmann's default strict error handler, dump throws type_error on invalid UTF-8.
    try {
        (void)nlohmann::json(text).dump();
        return true;
    } catch (const nlohmann::json::type_error&) {
        return false;
    }
}

bool isExpectedKind(std::string_view key, const HTTPCookie::PropertyValue& value) {
    if (key == Keys::expires) {
        const auto* date = std::get_if<HTTPCookie::Date>(&value);
        // NaN or infinity would be dumped as JSON null, and the archive could not be read back.
        return date != nullptr && std::isfinite(date->time_since_epoch().count());
    }
    return std::holds_alternative<std::string>(value);
}

bool isKnownKey(std::string_view key) {
    const std::vector<std::string_view>& keys = HTTPCookie::propertyKeys();
    // An exact, case-sensitive match: "name" is not a known key.
    return std::ranges::find(keys, key) != keys.end();
}

// Parses the archive's JSON, noting whether any object repeats a key (the
// parser itself keeps the last one silently).
std::optional<nlohmann::json> parseWithoutRepeatedKeys(const Data& data) {
    // One set of seen keys per open object, so a key repeated in a sibling or nested object is not
    // a repeat.
    std::vector<std::set<std::string>> openObjects;
    bool repeated = false;
    auto watch = [&](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        using Event = nlohmann::json::parse_event_t;
        if (event == Event::object_start) {
            openObjects.emplace_back();
        } else if (event == Event::object_end) {
            openObjects.pop_back();
        } else if (event == Event::key && !openObjects.back().insert(parsed.get<std::string>()).second) {
            repeated = true;
        }
        return true;
    };
    // With exceptions off, malformed JSON gives a discarded value instead of throwing.
    nlohmann::json parsed = nlohmann::json::parse(data.begin(), data.end(), watch, false);
    if (parsed.is_discarded() || repeated) {
        return std::nullopt;
    }
    return parsed;
}

std::optional<HTTPCookie::Properties> propertiesOfArchive(const Data& data) {
    // One object and nothing around it.
    if (data.size() > maximumArchiveSize || data.empty() || data.front() != '{' || data.back() != '}') {
        return std::nullopt;
    }
    std::optional<nlohmann::json> archive = parseWithoutRepeatedKeys(data);
    // Exactly three members, so any member besides format, version and properties is refused.
    if (!archive || !archive->is_object() || archive->size() != 3) {
        return std::nullopt;
    }
    auto format = archive->find("format");
    auto version = archive->find("version");
    auto properties = archive->find("properties");
    // The version must be a JSON integer: 1.0 is a float and is refused.
    bool envelope = format != archive->end() && format->is_string() && format->get<std::string>() == archiveFormat &&
                    version != archive->end() && version->is_number_integer() &&
                    version->get<std::int64_t>() == archiveVersion && properties != archive->end() &&
                    properties->is_object();
    if (!envelope) {
        return std::nullopt;
    }
    HTTPCookie::Properties result;
    for (const auto& [key, value] : properties->items()) {
        if (!isKnownKey(key)) {
            return std::nullopt;
        }
        if (key == Keys::expires) {
            // Integer or float, read as seconds since 1970: 1767225600.5 becomes that many
            // seconds. Finiteness is left to fromProperties.
            if (!value.is_number()) {
                return std::nullopt;
            }
            result.emplace(key, HTTPCookie::Date(std::chrono::duration<double>(value.get<double>())));
        } else {
            if (!value.is_string()) {
                return std::nullopt;
            }
            result.emplace(key, value.get<std::string>());
        }
    }
    return result;
}

}  // namespace

const std::vector<std::string_view>& HTTPCookie::propertyKeys() {
    // Built once on first use; this order fixes the order of an archive's properties.
    static const std::vector<std::string_view> keys{
        Keys::name,       Keys::value,   Keys::domain,  Keys::path,    Keys::expires,
        Keys::maximumAge, Keys::secure,  Keys::comment, Keys::commentURL, Keys::discard,
        Keys::port,       Keys::version, Keys::originURL, Keys::sameSitePolicy,
    };
    return keys;
}

std::optional<HTTPCookie> HTTPCookie::fromProperties(Properties properties) {
    for (const auto& [key, value] : properties) {
        if (!isKnownKey(key) || !isExpectedKind(key, value)) {
            return std::nullopt;
        }
    }
    if (!isText(properties, Keys::name) || !isText(properties, Keys::value) || !isText(properties, Keys::path)) {
        return std::nullopt;
    }
    if (!fitsCookieHeader(std::get<std::string>(properties.find(Keys::name)->second)) ||
        !fitsCookieHeader(std::get<std::string>(properties.find(Keys::value)->second))) {
        return std::nullopt;
    }
    // The domain text is taken as given, without checks on its content.
    std::string domain = isText(properties, Keys::domain) ? std::get<std::string>(properties.find(Keys::domain)->second)
                                                          : std::string();
    // An empty "Domain" counts as missing and falls back to the origin's host.
    if (domain.empty()) {
        if (!isText(properties, Keys::originURL)) {
            return std::nullopt;
        }
        std::optional<URL> origin = URL::fromString(std::get<std::string>(properties.find(Keys::originURL)->second));
        // An unparsable URL, or one without a host, leaves the domain empty and is refused below.
        domain = origin ? origin->host() : std::string();
        if (domain.empty() || !isUtf8(domain)) {
            return std::nullopt;
        }
    }
    return HTTPCookie(std::move(properties), std::move(domain));
}

std::optional<HTTPCookie> HTTPCookie::fromArchivedData(const Data& data) {
    try {
        if (std::optional<Properties> properties = propertiesOfArchive(data)) {
            return fromProperties(std::move(*properties));
        }
    } catch (const nlohmann::json::exception&) {
        // A value the checks above let through but the library cannot convert.
    }
    return std::nullopt;
}

const std::string& HTTPCookie::text(std::string_view key) const {
    // No check before dereferencing: it is called only for keys that fromProperties requires to be
    // present as text.
    return std::get<std::string>(properties_.find(key)->second);
}

const std::string& HTTPCookie::name() const { return text(Keys::name); }
const std::string& HTTPCookie::value() const { return text(Keys::value); }
const std::string& HTTPCookie::domain() const { return domain_; }
const std::string& HTTPCookie::path() const { return text(Keys::path); }

std::optional<Data> archivedData(const HTTPCookie& cookie) {
    if (cookie.properties().empty()) {
        return std::nullopt;
    }
    // ordered_json keeps insertion order, so the loop below writes propertyKeys order rather than
    // the map's sorted order.
    nlohmann::ordered_json properties = nlohmann::ordered_json::object();
    for (std::string_view key : HTTPCookie::propertyKeys()) {
        auto found = cookie.properties().find(key);
        if (found == cookie.properties().end()) {
            continue;
        }
        if (const auto* date = std::get_if<HTTPCookie::Date>(&found->second)) {
            // A date is written as its count of seconds, a double, which the reader turns back
            // into the same Date.
            properties[std::string(key)] = date->time_since_epoch().count();
        } else {
            properties[std::string(key)] = std::get<std::string>(found->second);
        }
    }
    nlohmann::ordered_json archive = nlohmann::ordered_json::object();
    archive["format"] = archiveFormat;
    archive["version"] = archiveVersion;
    archive["properties"] = std::move(properties);
    std::string text;
    try {
        // Throws type_error under the strict handler when a text is not valid UTF-8.
        text = archive.dump();
    } catch (const nlohmann::json::type_error&) {
        return std::nullopt;  // a text that is not valid UTF-8
    }
    // The reader's own bound, so that every archive written here is small enough to be read back.
    if (text.size() > maximumArchiveSize) {
        return std::nullopt;
    }
    return Data(text.begin(), text.end());
}

}  // namespace vx
