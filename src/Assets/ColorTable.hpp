#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json_fwd.hpp>

#include "Assets/Color.hpp"

namespace vx {

class Bundle;

// "#RRGGBB" (alpha 255) or "#RRGGBBAA", hex digits of either case; none for anything else. Read by our own
// code: Qt's parser would take eight digits as #AARRGGBB.
std::optional<Rgba> parseRgba(std::string_view text);

// The colours of a bundle's Colors.json: {"formatVersion": 1, "colors": {"<Name>": {"light": …, "dark": …}}}.
class ColorTable {
public:
    ColorTable() = default;

    // Reads the document's colours. A document of another shape, and each malformed entry, gives one line
    // on stderr naming `file` and the entry; the colours concerned count as missing.
    static ColorTable fromJSON(const nlohmann::json& document, const std::string& file);
    // Reads <bundle>/Colors.json; a missing, unreadable or malformed file gives one line on stderr (with the
    // byte offset where it breaks) and an empty table.
    static ColorTable read(const Bundle& bundle);

    std::optional<Color> find(std::string_view name) const;
    std::size_t size() const { return colors_.size(); }

private:
    std::unordered_map<std::string, Color> colors_;
};

// The resource bundle's colours, read at the first call and held.
const ColorTable& resourceColors();

}  // namespace vx
