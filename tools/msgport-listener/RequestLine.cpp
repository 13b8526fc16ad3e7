#include "RequestLine.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace vx::listener {

std::string jsonString(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    // Runs of bytes that need no escape go in whole: a copy may be tens of MiB.
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != 0x7f && c != '"' && c != '\\') continue;
        out.append(text, plain, i - plain);
        plain = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            }
        }
    }
    out.append(text, plain, std::string_view::npos);
    out += '"';
    return out;
}

namespace {

// A time in seconds that reads back as the same double: the shortest digits that do, with a point or an
// exponent so that a JSON reader takes it as a fraction (and keeps -0); null for what JSON cannot write.
std::string exactSeconds(double seconds) {
    if (!std::isfinite(seconds)) return "null";
    char digits[64];
    const auto end = std::to_chars(digits, digits + sizeof digits, seconds).ptr;
    std::string text(digits, end);
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

}  // namespace

std::string requestLine(const PasteboardToAppRequest& request, double received) {
    char receivedText[64];
    std::snprintf(receivedText, sizeof receivedText, "%.6f", received);
    const auto* recognized = request.request ? request.request->asPasteboardItemRecognized() : nullptr;
    const auto* item = recognized && recognized->pasteboardItem ? recognized->pasteboardItem->asTextItem() : nullptr;
    if (!item) return std::string("{\"event\":\"request\",\"kind\":\"empty\",\"received\":") + receivedText + "}";
    std::string line = "{\"event\":\"request\",\"changeCount\":" + std::to_string(item->changeCount) + ",\"text\":";
    line += jsonString(item->text);
    line += ",\"pid\":" + std::to_string(item->applicationPid) + ",\"time\":" + exactSeconds(item->time) +
            ",\"received\":" + receivedText + "}";
    return line;
}

}  // namespace vx::listener
