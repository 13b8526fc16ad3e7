#include "remote_log_viewer/Wire.hpp"

#include <limits>
#include <nlohmann/json.hpp>
#include <type_traits>

#include "timestamp/Timestamp.hpp"

namespace vx::remote_log_viewer {

namespace {

using Json = nlohmann::ordered_json;

std::string line(const Json& json) {
    std::string text = json.dump(-1, ' ', false, Json::error_handler_t::replace);
    text.push_back('\n');
    return text;
}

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
        if (!found->is_number_integer()) return false;
        const auto value = found->template get<std::int64_t>();
        if (value < std::numeric_limits<T>::min() || value > std::numeric_limits<T>::max()) return false;
        out = static_cast<T>(value);
    }
    return true;
}

// Keeps a message on one line.
std::string oneLine(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace

std::string encode(const LogMessage& m) {
    Json json = Json::object();
    json["v"] = 1;
    json["type"] = "log";
    json["seq"] = m.seq;
    json["time"] = timestamp::utcMilliseconds(m.time);
    json["pid"] = m.pid;
    json["process"] = m.process;
    json["tag"] = m.tag;
    json["level"] = m.level;
    json["message"] = m.message;
    json["file"] = m.file;
    json["line"] = m.line;
    json["function"] = m.function;
    return line(json);
}

std::string encode(const DroppedMessages& d) {
    Json json = Json::object();
    json["v"] = 1;
    json["type"] = "dropped";
    json["count"] = d.count;
    json["pid"] = d.pid;
    json["process"] = d.process;
    return line(json);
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
    return timestamp::localTimeOfDayMilliseconds(m.time) + " " + oneLine(m.process) + "[" + std::to_string(m.pid) +
           "] " + levelName(m.level) + " " + oneLine(m.tag) + ": " + oneLine(m.message);
}

std::string displayLine(const DroppedMessages& d) {
    return oneLine(d.process) + "[" + std::to_string(d.pid) + "] dropped " + std::to_string(d.count) + " messages";
}

}  // namespace vx::remote_log_viewer
