/*
 * String helpers built on ICU: root-locale case mapping, boolean parsing, an ASCII letter check,
 * e-mail masking, and trimming of Unicode white space from both ends of UTF-8 text.
 */
#include "Util/Extensions/Ext+String.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "Util/Extensions/GraphemeCount.hpp"

namespace vx {

std::string stringFromBool(bool value) { return value ? "true" : "false"; }

bool boolFromText(std::string_view text) {
    if (text.size() > 16) {
        return false;  // far longer than any lower-casing of "true" could be
    }
    std::string lowered;
    // Lower-cases in the root locale, so "TRUE" and "True" both match and no locale-specific
    // mapping applies.
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(lowered);
    return lowered == "true" || lowered == "1";
}

std::string uppercased(std::string_view text) {
    std::string upper;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
        .toUpper(icu::Locale::getRoot())
        .toUTF8String(upper);
    return upper;
}

bool containsOnlyLetters(std::string_view text) {
    // Every byte of a non-ASCII code point is 0x80 or above, so a byte test sees every code point.
    return std::ranges::all_of(text, [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

std::optional<std::string> maskedEmail(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // Collects at most two non-empty pieces split at '@', skipping empty runs: "ab@@cd@x" gives
    // "ab" and "cd", while "@cd" gives only "cd" and so none.
    while (start <= text.size() && pieces.size() < 2) {
        const std::size_t at = text.find('@', start);
        const std::size_t end = at == std::string_view::npos ? text.size() : at;
        if (end > start) {
            pieces.push_back(text.substr(start, end - start));
        }
        if (at == std::string_view::npos) {
            break;
        }
        start = at + 1;
    }
    if (pieces.size() < 2) {
        return std::nullopt;
    }
    // The first piece goes through graphemePrefix with 4, followed by the mask and the second
    // piece; anything after a later '@' is dropped.
    return graphemePrefix(pieces[0], 4) + "****@" + std::string(pieces[1]);
}

std::optional<std::string> stringFromOptionalSubstring(std::optional<std::string_view> substring) {
    if (!substring) {
        return std::nullopt;
    }
    return std::string(*substring);
}

std::string_view trimmingWhitespaceAndNewlines(std::string_view text) noexcept {
    // Longer inputs come back untouched, because the ICU UTF-8 macros index with int32_t.
    if (text.size() > static_cast<std::size_t>(INT32_MAX)) {
        return text;
    }
    const char* s = text.data();
    const auto length = static_cast<int32_t>(text.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c = 0;
        // U8_NEXT moves next past one code point; start advances only when that code point was
        // white space.
        U8_NEXT(s, next, length, c);
        // Ill-formed bytes (c < 0) are not white space.
        if (c < 0 || !u_isUWhiteSpace(c)) {
            break;
        }
        start = next;
    }
    int32_t end = length;
    while (end > start) {
        int32_t previous = end;
        UChar32 c = 0;
        // Steps back one code point from end, never below start, so the two scans cannot cross;
        // input made only of white space yields an empty view.
        U8_PREV(s, start, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c)) {
            break;
        }
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

}  // namespace vx
