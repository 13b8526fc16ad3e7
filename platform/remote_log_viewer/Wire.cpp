#include "remote_log_viewer/Wire.hpp"

#include <charconv>
#include <utility>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>
#include <type_traits>

#include "timestamp/Timestamp.hpp"

namespace vx::remote_log_viewer {

namespace {

using Json = nlohmann::ordered_json;

template <class T>
bool read(const Json& json, const char* key, T& out) {
    const auto found = json.find(key);
    if (found == json.end()) return false;
    if constexpr (std::is_same_v<T, std::string>) {
        if (!found->is_string()) return false;
        out = found->template get<std::string>();
    } else if constexpr (std::is_unsigned_v<T>) {
        if (!found->is_number_unsigned()) return false;
        out = found->template get<T>();
    } else {
        // An unsigned number above INT64_MAX would wrap to a negative one.
        if (!found->is_number_integer() ||
            (found->is_number_unsigned() && found->template get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))) {
            return false;
        }
        const auto value = found->template get<std::int64_t>();
        if (value < std::numeric_limits<T>::min() || value > std::numeric_limits<T>::max()) return false;
        out = static_cast<T>(value);
    }
    return true;
}

// The code point of the well-formed UTF-8 character at the front of `text` and its length; none for
// a byte that begins no such character.
std::optional<std::pair<char32_t, std::size_t>> frontCharacter(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length;
    char32_t code;
    char32_t lowest;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1F, lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0F, lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07, lowest = 0x10000;
    } else {
        return std::nullopt;
    }
    if (text.size() < length) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
        code = (code << 6) | (byte(i) & 0x3F);
    }
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
    return std::pair{code, length};
}

// Characters a terminal acts on instead of showing: C1 controls and the bidirectional overrides.
bool actsOnTerminal(char32_t code) {
    return (code >= 0x80 && code <= 0x9F) || (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

}  // namespace

std::string displayText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    char escape[16];
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n' || c == '\r' || c == '\t') {
            out += c == '\n' ? "\\n" : c == '\r' ? "\\r" : "\\t";
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            out += escape;
            ++i;
        } else if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
        } else if (const auto character = frontCharacter(text.substr(i))) {
            if (actsOnTerminal(character->first)) {
                std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(character->first));
                out += escape;
            } else {
                out.append(text.substr(i, character->second));
            }
            i += character->second;
        } else {
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            out += escape;
            ++i;
        }
    }
    return out;
}

namespace {

// Lines are written field by field: the sender encodes every message, and building a document
// first would cost it several allocations per field. Texts of plain printable ASCII, the usual
// case, are copied as they are; any other text is escaped by the JSON library, ill-formed UTF-8
// becoming U+FFFD.
class LineWriter {
public:
    explicit LineWriter(std::size_t expected) {
        text_.reserve(expected + 160);
        text_ += '{';
    }
    LineWriter& field(std::string_view key, std::string_view value) {
        name(key);
        bool plain = true;
        for (const char c : value) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte >= 0x7F || c == '"' || c == '\\') {
                plain = false;
                break;
            }
        }
        if (plain) {
            text_ += '"';
            text_ += value;
            text_ += '"';
        } else {
            text_ += Json(std::string(value)).dump(-1, ' ', false, Json::error_handler_t::replace);
        }
        return *this;
    }
    template <class Integer>
        requires std::is_integral_v<Integer>
    LineWriter& field(std::string_view key, Integer value) {
        name(key);
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        text_.append(digits, end);
        return *this;
    }
    std::string line() {
        text_ += "}\n";
        return std::move(text_);
    }

private:
    void name(std::string_view key) {
        if (text_.size() > 1) text_ += ',';
        text_ += '"';
        text_ += key;
        text_ += "\":";
    }
    std::string text_;
};

std::string encodeWhole(const LogMessage& m) {
    return LineWriter(m.process.size() + m.tag.size() + m.message.size() + m.file.size() + m.function.size())
        .field("v", 1)
        .field("type", "log")
        .field("seq", m.seq)
        .field("time", timestamp::utcMilliseconds(m.time))
        .field("pid", m.pid)
        .field("process", m.process)
        .field("tag", m.tag)
        .field("level", m.level)
        .field("message", m.message)
        .field("file", m.file)
        .field("line", m.line)
        .field("function", m.function)
        .line();
}

}  // namespace

std::string encode(const LogMessage& m) {
    std::string line = encodeWhole(m);
    if (fitsALine(line)) return line;
    // Escaping may make the kept text longer than its bytes: cut again until the line fits.
    constexpr std::size_t markRoom = 40;
    LogMessage cut = m;
    std::size_t keep = m.message.size();
    while (!fitsALine(line) && keep > 0) {
        const std::size_t excess = line.size() - (maxLineBytes + 1) + markRoom;
        keep = excess >= keep ? 0 : keep - excess;
        while (keep > 0 && (static_cast<unsigned char>(m.message[keep]) & 0xC0) == 0x80) --keep;
        cut.message.assign(m.message, 0, keep);
        cut.message += "\u2026 [cut " + std::to_string(m.message.size() - keep) + " bytes]";
        line = encodeWhole(cut);
    }
    return line;
}

std::string encode(const DroppedMessages& d) {
    return LineWriter(d.process.size())
        .field("v", 1)
        .field("type", "dropped")
        .field("count", d.count)
        .field("pid", d.pid)
        .field("process", d.process)
        .line();
}

std::optional<WireMessage> decode(std::string_view text) {
    const Json json = Json::parse(text, nullptr, false);
    if (!json.is_object()) return std::nullopt;
    int version = 0;
    std::string type;
    if (!read(json, "v", version) || version != 1 || !read(json, "type", type)) return std::nullopt;
    if (type == "log") {
        LogMessage m;
        std::string time;
        if (!read(json, "seq", m.seq) || !read(json, "time", time) || !read(json, "pid", m.pid) ||
            !read(json, "process", m.process) || !read(json, "tag", m.tag) || !read(json, "level", m.level) ||
            !read(json, "message", m.message) || !read(json, "file", m.file) || !read(json, "line", m.line) ||
            !read(json, "function", m.function)) {
            return std::nullopt;
        }
        const auto parsed = timestamp::parseUtcMilliseconds(time);
        if (!parsed) return std::nullopt;
        m.time = *parsed;
        return m;
    }
    if (type == "dropped") {
        DroppedMessages d;
        if (!read(json, "count", d.count) || !read(json, "pid", d.pid) || !read(json, "process", d.process)) {
            return std::nullopt;
        }
        return d;
    }
    return std::nullopt;
}

std::string levelName(int level) {
    switch (level) {
        case 0: return "error";
        case 1: return "warning";
        case 2: return "notice";
        case 3: return "info";
        case 4: return "debug";
        case 5: return "trace";
        case 7: return "critical";
        default: return "level " + std::to_string(level);
    }
}

std::string displayLine(const LogMessage& m) {
    return timestamp::localTimeOfDayMilliseconds(m.time) + " " + displayText(m.process) + "[" + std::to_string(m.pid) +
           "] " + levelName(m.level) + " " + displayText(m.tag) + ": " + displayText(m.message);
}

std::string displayLine(const DroppedMessages& d) {
    return displayText(d.process) + "[" + std::to_string(d.pid) + "] dropped " + std::to_string(d.count) + " messages";
}

}  // namespace vx::remote_log_viewer
