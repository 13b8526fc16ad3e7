#include "logging/DisplayText.hpp"

#include <cstdio>

#include "unicode/Utf8.hpp"

namespace vx::logging {

namespace {

// Characters a terminal acts on, or that move text to another line or direction, instead of showing.
bool actsOnDisplay(char32_t code) noexcept {
    // A character reaches this test only after decoding, so the first range is met as a two-byte
    // sequence, never as a single byte.
    return (code >= 0x80 && code <= 0x9F) || code == 0x061C || code == 0x200E || code == 0x200F ||
           code == 0x2028 || code == 0x2029 || (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

}  // namespace

std::optional<std::pair<char32_t, std::size_t>> frontCharacter(std::string_view text) noexcept {
    // Empty text is answered here, so decodeUtf8 is never called with no bytes.
    if (text.empty()) return std::nullopt;
    const auto sequence = unicode::decodeUtf8(text);
    // Any result not marked valid gives none, so the caller escapes just the first byte and tries
    // again at the next one.
    if (sequence.kind != unicode::Utf8Sequence::Kind::valid) return std::nullopt;
    return std::pair{sequence.code, sequence.length};
}

std::string displayText(std::string_view text, bool keepLineBreaks) {
    std::string out;
    out.reserve(text.size());
    char escape[16];
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Only "\n" is kept; "\r" is still escaped, so "\r\n" becomes the text \r followed by a
        // real line break.
        if (c == '\n' && keepLineBreaks) {
            out += '\n';
            ++i;
        } else if (c == '\n' || c == '\r' || c == '\t') {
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
            if (actsOnDisplay(character->first)) {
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

}  // namespace vx::logging
