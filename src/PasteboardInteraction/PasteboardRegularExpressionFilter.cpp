#include "PasteboardInteraction/PasteboardRegularExpressionFilter.hpp"

#include "PasteboardInteraction/Utf8Scan.hpp"
#include "Util/Extensions/Ext+String.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <climits>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace vx {

namespace {

std::shared_ptr<const icu::RegexPattern> compile(std::string_view pattern, std::uint32_t flags) {
    if (pattern.size() > static_cast<std::size_t>(INT32_MAX)) {
        throw std::invalid_argument("regular expression too long");
    }
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    const auto text = icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size())));
    std::shared_ptr<const icu::RegexPattern> compiled(icu::RegexPattern::compile(text, flags, parseError, status));
    if (U_FAILURE(status) || !compiled) {
        throw std::invalid_argument("regular expression does not compile: " + std::string(pattern) + " (" +
                                    u_errorName(status) + ")");
    }
    return compiled;
}

std::string patternText(const icu::RegexPattern& pattern) {
    std::string result;
    pattern.pattern().toUTF8String(result);
    return result;
}

icu::UnicodeString toUnicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

}  // namespace

PasteboardRegularExpressionFilter::PasteboardRegularExpressionFilter(std::string_view pattern, std::uint32_t flags)
    : regularExpression_(compile(pattern, flags)), pattern_(pattern) {}

PasteboardRegularExpressionFilter::PasteboardRegularExpressionFilter(
    std::shared_ptr<const icu::RegexPattern> regularExpression)
    : regularExpression_(std::move(regularExpression)) {
    if (!regularExpression_) {
        throw std::invalid_argument("PasteboardRegularExpressionFilter needs an expression");
    }
    pattern_ = patternText(*regularExpression_);
}

std::string PasteboardRegularExpressionFilter::name() const {
    return "Regex filter: " + pattern_;
}

bool PasteboardRegularExpressionFilter::passes(const PasteboardExtractor::Item& item) const {
    // ICU indexes with 32-bit integers; no pasteboard text comes near that size.
    if (item.value.size() > static_cast<std::size_t>(INT32_MAX)) {
        return false;
    }
    const std::string_view trimmed = vx::trimmingWhitespaceAndNewlines(item.value);
    if (const auto verdict = verdictWithoutFullMatch(trimmed)) {
        return *verdict;
    }
    return matchesWhole(trimmed);
}

std::optional<bool> PasteboardRegularExpressionFilter::verdictWithoutFullMatch(std::string_view) const {
    return std::nullopt;
}

bool PasteboardRegularExpressionFilter::matchesWhole(std::string_view trimmed) const {
    // The expression reads the UTF-8 text where it lies, so a long text is never held a second
    // time as UTF-16; ranges are then in UTF-8 bytes, and a match covers the text when it ends at
    // its last byte.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UText, decltype(&utext_close)> text(
        utext_openUTF8(nullptr, trimmed.data(), static_cast<int64_t>(trimmed.size()), &status), &utext_close);
    if (U_FAILURE(status) || !text) {
        return false;
    }
    std::unique_ptr<icu::RegexMatcher> matcher(regularExpression_->matcher(status));
    if (U_FAILURE(status) || !matcher) {
        return false;
    }
    matcher->reset(text.get());
    // Some loops keep one backtracking frame per character; with the default limit a long
    // text would fail to match rather than be judged.
    matcher->setStackLimit(0, status);
    // Anchored at the start, first match wins: the same as the first match of a search from
    // index 0 that begins at index 0.
    if (!matcher->lookingAt(status) || U_FAILURE(status)) {
        return false;
    }
    const int64_t end = matcher->end64(status);
    return U_SUCCESS(status) && end == static_cast<int64_t>(trimmed.size());
}

PasteboardRegularExpressionFilter::PrefixMatch PasteboardRegularExpressionFilter::matchPrefix(
    std::string_view trimmed, std::int32_t codePoints, std::u16string_view appended) const {
    const auto length = static_cast<int32_t>(trimmed.size());
    int32_t end = 0;
    U8_FWD_N(trimmed.data(), end, length, codePoints);
    icu::UnicodeString prefix = toUnicode(trimmed.substr(0, static_cast<std::size_t>(end)));
    prefix.append(appended.data(), static_cast<int32_t>(appended.size()));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(regularExpression_->matcher(prefix, status));
    if (U_FAILURE(status) || !matcher) {
        return {};
    }
    PrefixMatch result;
    result.prefixIsWholeText = end == length;
    result.found = matcher->lookingAt(status) && U_SUCCESS(status);
    if (result.found) {
        const int32_t matchEnd = matcher->end(status);
        result.coversPrefix = U_SUCCESS(status) && matchEnd == prefix.length();
    }
    return result;
}

bool PasteboardRegularExpressionFilter::containsWhiteSpace(std::string_view text) noexcept {
    const char* s = text.data();
    const auto length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        if (length - i >= 8 && utf8scan::isPlainAsciiWord(utf8scan::load(s + i))) {
            i += 8;
            continue;
        }
        const auto byte = static_cast<unsigned char>(s[i]);
        if (byte > 0x20 && byte < 0x80) {
            ++i;
            continue;
        }
        if (byte < 0x80) {
            if (byte == 0x20 || (byte >= 0x09 && byte <= 0x0D)) {
                return true;
            }
            ++i;
            continue;
        }
        UChar32 c = 0;
        U8_NEXT(s, i, length, c);
        if (c >= 0 && u_isUWhiteSpace(c)) {
            return true;
        }
    }
    return false;
}

bool PasteboardRegularExpressionFilter::containsLineTerminator(std::string_view text) noexcept {
    const char* s = text.data();
    const std::size_t length = text.size();
    std::size_t i = 0;
    while (i < length) {
        // Line terminators start with a byte below 0x0E, or with 0xC2 or 0xE2.
        if (length - i >= 8 && (utf8scan::hasLess(utf8scan::load(s + i), 0x0E) |
                                (utf8scan::load(s + i) & utf8scan::highBits)) == 0) {
            i += 8;
            continue;
        }
        const auto byte = static_cast<unsigned char>(s[i]);
        if (byte >= 0x0A && byte <= 0x0D) {
            return true;
        }
        // U+0085 is C2 85; U+2028 and U+2029 are E2 80 A8 and E2 80 A9.
        if (byte == 0xC2 && i + 1 < length && static_cast<unsigned char>(s[i + 1]) == 0x85) {
            return true;
        }
        if (byte == 0xE2 && i + 2 < length && static_cast<unsigned char>(s[i + 1]) == 0x80) {
            const auto third = static_cast<unsigned char>(s[i + 2]);
            if (third == 0xA8 || third == 0xA9) {
                return true;
            }
        }
        ++i;
    }
    return false;
}

}  // namespace vx
