/*
 * Decodes base64 text into bytes one group of four characters at a time. Each group's 24 bits
 * become up to three bytes. Stray characters, misplaced padding and a trailing partial group are
 * rejected.
 */
#include "plist/Base64.hpp"

#include <cstdint>

namespace vx::plist {

namespace {

int base64Digit(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

} // namespace

std::optional<Data> decodeBase64(std::string_view text, bool allowSpace) {
    Data out;
    // Three bytes per complete group of four is the most the text can yield.
    out.reserve(text.size() / 4 * 3);
    std::uint32_t group = 0;
    std::size_t inGroup = 0;
    std::size_t padding = 0;
    for (const char c : text) {
        if (allowSpace && isSpace(c)) {
            continue;
        }
        const int digit = base64Digit(c);
        // Padding counts only from a group's third character on, and any later digit fails. For
        // "TWE=" the digits 19, 22, 4 and a zero pad give 0x4D 0x61, which is two bytes.
        if (c == '=' && inGroup >= 2) {
            ++padding;
        } else if (digit < 0 || padding > 0) {
            return std::nullopt;
        }
        group = (group << 6) | static_cast<std::uint32_t>(digit < 0 ? 0 : digit);
        if (++inGroup == 4) {
            for (std::size_t k = 0; k < 3 - padding; ++k) {
                out.push_back(static_cast<std::uint8_t>(group >> (16 - 8 * k)));
            }
            group = 0;
            inGroup = 0;
            if (padding > 0) {
                padding = 3; // nothing may follow the padding
            }
        }
    }
    if (inGroup != 0) {
        return std::nullopt;
    }
    return out;
}

} // namespace vx::plist
