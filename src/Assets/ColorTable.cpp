/*
 * Reads Colors.json into a name-to-Color map. Each step that fails writes one line to stderr and
 * leaves the colours concerned out, so lookups see them as missing. resourceColors holds the
 * bundle's table for the life of the process.
 */
#include "Assets/ColorTable.hpp"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "Assets/resource_bundle_accessor.hpp"
#include "bundle/Bundle.hpp"

namespace vx {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    // -1 marks a non-hex character; parseRgba rejects the whole text on it.
    return -1;
}

void complain(const std::string& file, const std::string& what) {
    std::fprintf(stderr, "%s: %s\n", file.c_str(), what.c_str());
}

// Nothing when `key` is absent, is not a string, or does not parse.
std::optional<Rgba> appearance(const nlohmann::json& entry, const char* key) {
    auto value = entry.find(key);
    if (value == entry.end() || !value->is_string()) {
        return std::nullopt;
    }
    return parseRgba(value->get_ref<const std::string&>());
}

}  // namespace

std::optional<Rgba> parseRgba(std::string_view text) {
    if ((text.size() != 7 && text.size() != 9) || text[0] != '#') {
        return std::nullopt;
    }
    // Alpha starts at 255, so the six-digit form stays opaque.
    std::uint8_t channels[4] = {0, 0, 0, 255};
    // Each pass reads one channel from two digits after '#'. With 7 characters the passes are 0 to
    // 2, since 7 < 7 stops pass 3; with 9 there are four. "#FF000080" gives 255, 0, 0, 128.
    for (std::size_t index = 0; index * 2 + 1 < text.size(); ++index) {
        int high = hexDigit(text[index * 2 + 1]);
        int low = hexDigit(text[index * 2 + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        channels[index] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return Rgba{channels[0], channels[1], channels[2], channels[3]};
}

ColorTable ColorTable::fromJSON(const nlohmann::json& document, const std::string& file) {
    ColorTable table;
    auto version = document.is_object() ? document.find("formatVersion") : document.end();
    // The version must be the number 1; the string "1" fails the comparison.
    if (!document.is_object() || version == document.end() || *version != 1) {
        complain(file, "not a colour file of \"formatVersion\" 1; no colours read");
        return table;
    }
    auto colors = document.find("colors");
    if (colors == document.end() || !colors->is_object()) {
        complain(file, "\"colors\" is not an object; no colours read");
        return table;
    }
    for (const auto& [name, entry] : colors->items()) {
        // A non-object entry counts as lacking both sides and is skipped below.
        std::optional<Rgba> light = entry.is_object() ? appearance(entry, "light") : std::nullopt;
        std::optional<Rgba> dark = entry.is_object() ? appearance(entry, "dark") : std::nullopt;
        if (!light || !dark) {
            complain(file, "colour \"" + name + "\" needs \"light\" and \"dark\" as #RRGGBB or #RRGGBBAA; left out");
            continue;
        }
        table.colors_.emplace(name, Color(*light, *dark));
    }
    return table;
}

ColorTable ColorTable::read(const Bundle& bundle) {
    std::filesystem::path path = bundle.bundlePath() / "Colors.json";
    std::string whyNot;
    std::optional<nlohmann::json> document = readJSONFile(path, &whyNot);
    if (!document) {
        complain(path.string(), whyNot + "; no colours read");
        return {};
    }
    return fromJSON(*document, path.string());
}

std::optional<Color> ColorTable::find(std::string_view name) const {
    auto found = colors_.find(std::string(name));
    return found == colors_.end() ? std::nullopt : std::optional<Color>(found->second);
}

const ColorTable& resourceColors() {
    // A function-local static, so the file is read once, on the first call, with initialisation
    // safe across threads.
    static const ColorTable table = ColorTable::read(resourceBundle());
    return table;
}

}  // namespace vx
