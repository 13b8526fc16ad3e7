/*
 * Turns log and dropped-message records into single-line JSON objects, parses such lines back, and
 * renders records as text for a person. Encoding appends fields straight into a string through
 * LineWriter, with no JSON document built first. encode first builds the whole line. When that
 * line is over the viewer's limit, it encodes again with the message cut to whole characters,
 * sizing each one with escapedFront. decode parses without exceptions, requires version 1 and a
 * known type, and reads each field through read, which rejects missing keys, wrong JSON kinds and
 * integers out of the target's range.
 */
#include "remote_log_viewer/Wire.hpp"

#include <charconv>
#include <utility>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>
#include <type_traits>

#include "logging/DisplayText.hpp"
#include "timestamp/Timestamp.hpp"

namespace vx::remote_log_viewer {

namespace {

using Json = nlohmann::ordered_json;

// Returns false and leaves `out` untouched on failure. For signed targets, a non-negative number
// parsed as unsigned still passes, as long as it stays below INT64_MAX.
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
        // Narrows to the field's own type. For example, a "level" of 3000000000 passes the int64
        // check but is above the int maximum, so the line is rejected.
        if (value < std::numeric_limits<T>::min() || value > std::numeric_limits<T>::max()) return false;
        out = static_cast<T>(value);
    }
    return true;
}

// Lines are written field by field: the sender encodes every message, and building a document
// first would cost it several allocations per field. Texts of plain printable ASCII, the usual
// case, are copied as they are; any other text is escaped by the JSON library, ill-formed UTF-8
// becoming U+FFFD.
class LineWriter {
public:
    // `expected` is the summed size of the variable texts; the extra reserve is headroom for the
    // keys, punctuation and numbers.
    explicit LineWriter(std::size_t expected) {
        text_.reserve(expected + 160);
        text_ += '{';
    }
    LineWriter& field(std::string_view key, std::string_view value) {
        name(key);
        bool plain = true;
        for (const char c : value) {
            const auto byte = static_cast<unsigned char>(c);
            // Control bytes, DEL, every non-ASCII byte, quotes and backslashes go to the library,
            // which escapes them or checks the UTF-8.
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
            // ensure_ascii false keeps valid UTF-8 as raw bytes. The replace handler turns
            // ill-formed sequences into U+FFFD instead of throwing.
            text_ += Json(std::string(value)).dump(-1, ' ', false, Json::error_handler_t::replace);
        }
        return *this;
    }
    template <class Integer>
        requires std::is_integral_v<Integer>
    LineWriter& field(std::string_view key, Integer value) {
        name(key);
        char digits[24];
        // 24 chars is enough for any 64-bit integer with its sign, so to_chars cannot run out of
        // room here.
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        text_.append(digits, end);
        return *this;
    }
    std::string line() {
        text_ += "}\n";
        // Moves the text out, so line() is the last call on a writer.
        return std::move(text_);
    }

private:
    void name(std::string_view key) {
        // A size above 1 means a field already follows the '{', so a comma is needed.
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

// The bytes of the character at the front of `text`, and what it takes in a line as the JSON library
// escapes it; for a byte that begins no character, what its U+FFFD may take at most.
std::pair<std::size_t, std::size_t> escapedFront(std::string_view text) {
    const auto c = static_cast<unsigned char>(text.front());
    if (c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t') return {1, 2};
    if (c < 0x20) return {1, 6};
    if (c < 0x80) return {1, 1};
    if (const auto character = logging::frontCharacter(text)) return {character->second, character->second};
    return {1, 3};
}

}  // namespace

std::string encode(const LogMessage& m) {
    std::string line = encodeWhole(m);
    // Most lines fit and are returned after a single encoding.
    if (fitsALine(line)) return line;
    // Whole characters, as many as fit escaped beside the other fields and the mark.
    constexpr std::size_t markRoom = 40;
    LogMessage cut = m;
    cut.message.clear();
    // The mark " [cut N bytes]" with its ellipsis takes at most about 36 bytes, so 40 covers it.
    // For example, if the other fields take 200 bytes, room is 1048577 - 240 = 1048337.
    const std::size_t others = encodeWhole(cut).size() + markRoom;
    const std::size_t room = others < maxLineBytes + 1 ? maxLineBytes + 1 - others : 0;
    const std::string_view message = m.message;
    std::size_t keep = 0;
    // Stops at the first character whose escaped size would pass room, so no character is split. A
    // message of newlines counts 2 per byte.
    for (std::size_t used = 0; keep < message.size();) {
        const auto [bytes, escaped] = escapedFront(message.substr(keep));
        if (used + escaped > room) break;
        keep += bytes;
        used += escaped;
    }
    cut.message.assign(message.substr(0, keep));
    // N counts the original bytes left out. For example, with 2000000 bytes and 1048337 kept, the
    // mark reads "[cut 951663 bytes]".
    cut.message += "\u2026 [cut " + std::to_string(message.size() - keep) + " bytes]";
    return encodeWhole(cut);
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
    // With exceptions off, bad input parses to a discarded value, which is not an object.
    const Json json = Json::parse(text, nullptr, false);
    if (!json.is_object()) return std::nullopt;
    int version = 0;
    std::string type;
    // "v" must be an integer equal to 1; a string or 2 rejects the line.
    if (!read(json, "v", version) || version != 1 || !read(json, "type", type)) return std::nullopt;
    if (type == "log") {
        LogMessage m;
        std::string time;
        // Every field is required, and one missing or mistyped field drops the whole line. Keys
        // that are not read are ignored.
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
    // Any other type is not a message this side knows.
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
        // 6 has no name and falls to the default, giving "level 6".
        case 7: return "critical";
        default: return "level " + std::to_string(level);
    }
}

using logging::displayText;

// Every text from the wire goes through displayText before it is joined in.
std::string displayLine(const LogMessage& m) {
    return timestamp::localTimeOfDayMilliseconds(m.time) + " " + displayText(m.process) + "[" + std::to_string(m.pid) +
           "] " + levelName(m.level) + " " + displayText(m.tag) + ": " + displayText(m.message);
}

std::string displayLine(const DroppedMessages& d) {
    return displayText(d.process) + "[" + std::to_string(d.pid) + "] dropped " + std::to_string(d.count) + " messages";
}

}  // namespace vx::remote_log_viewer
