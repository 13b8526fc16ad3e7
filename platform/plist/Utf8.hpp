#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vx::plist::detail {

// Decodes the UTF-8 sequence at the start of `s` (n > 0 bytes) into `code`; gives its length, or 0 when
// it is not well-formed (overlong, a surrogate, above U+10FFFF, cut short).
inline std::size_t decodeUtf8(const std::uint8_t* s, std::size_t n, std::uint32_t& code) {
    const std::uint8_t b = s[0];
    std::size_t extra;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (b < 0x80) {
        code = b;
        return 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
        code = b & 0x1F;
        extra = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
        code = b & 0x0F;
        extra = 2;
        low = b == 0xE0 ? 0xA0 : 0x80;
        high = b == 0xED ? 0x9F : 0xBF;
    } else if (b >= 0xF0 && b <= 0xF4) {
        code = b & 0x07;
        extra = 3;
        low = b == 0xF0 ? 0x90 : 0x80;
        high = b == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (n <= extra) {
        return 0;
    }
    for (std::size_t k = 1; k <= extra; ++k) {
        if (s[k] < (k == 1 ? low : 0x80) || s[k] > (k == 1 ? high : 0xBF)) {
            return 0;
        }
        code = (code << 6) | (s[k] & 0x3F);
    }
    return extra + 1;
}

// Appends one Unicode scalar value as UTF-8; the readers of both forms decode to it.
inline void appendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

} // namespace vx::plist::detail
