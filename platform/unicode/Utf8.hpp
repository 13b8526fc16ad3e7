#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vx::unicode {

// The UTF-8 sequence at the start of some bytes, read by Unicode's table of well-formed byte sequences: no
// overlong forms, no surrogates, nothing above U+10FFFF.
struct Utf8Sequence {
    enum class Kind {
        valid,      // `code` is its scalar value
        invalid,    // ill-formed: its `length` bytes (the maximal subpart, at least one) stand for one U+FFFD
        truncated,  // well-formed so far, but the bytes end first: `length` is all that are left
    };
    Kind kind;
    std::size_t length;
    char32_t code;  // only for valid
};

inline constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";  // U+FFFD

// Reads the sequence that starts at `s`, of which `n` (at least one) bytes are there.
inline Utf8Sequence decodeUtf8(const unsigned char* s, std::size_t n) noexcept {
    const unsigned char lead = s[0];
    if (lead < 0x80) {
        return {Utf8Sequence::Kind::valid, 1, lead};
    }
    std::size_t extra;
    char32_t code;
    unsigned char low = 0x80;   // the second byte's range; later bytes take 80..BF
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1, code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2, code = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3, code = lead & 0x07;
        if (lead == 0xF0) low = 0x90;   // no overlong forms
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return {Utf8Sequence::Kind::invalid, 1, 0};
    }
    for (std::size_t k = 1; k <= extra; ++k) {
        if (k == n) {
            return {Utf8Sequence::Kind::truncated, k, 0};
        }
        if (s[k] < low || s[k] > high) {
            return {Utf8Sequence::Kind::invalid, k, 0};
        }
        low = 0x80, high = 0xBF;
        code = (code << 6) | (s[k] & 0x3F);
    }
    return {Utf8Sequence::Kind::valid, extra + 1, code};
}

inline Utf8Sequence decodeUtf8(std::string_view text) noexcept {
    return decodeUtf8(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

// Appends one Unicode scalar value as UTF-8.
inline void appendUtf8(std::string& out, char32_t code) {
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

}  // namespace vx::unicode
