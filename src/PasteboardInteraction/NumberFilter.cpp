#include "PasteboardInteraction/NumberFilter.hpp"

#include "PasteboardInteraction/Utf8Scan.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace vx {

Pasteboard::NumberFilter::NumberFilter() : PasteboardRegularExpressionFilter(pattern, 0) {}

std::optional<bool> Pasteboard::NumberFilter::verdictWithoutFullMatch(std::string_view trimmed) const {
    // \d+ from the start takes the longest run of \d, so it covers the text exactly when the
    // text is not empty and every code point is \d. ICU's \d is the set u_isdigit tests
    // (general category Nd). Deciding here also spares the expression, which keeps one
    // backtracking frame per digit, a long run of digits.
    if (!matchPrefix(trimmed, 1).found) {
        return false;
    }
    const char* s = trimmed.data();
    const auto length = static_cast<int32_t>(trimmed.size());
    int32_t i = 0;
    while (i < length) {
        if (length - i >= 8 && utf8scan::isAsciiDigitWord(utf8scan::load(s + i))) {
            i += 8;
            continue;
        }
        const auto byte = static_cast<unsigned char>(s[i]);
        if (byte >= '0' && byte <= '9') {
            ++i;
            continue;
        }
        UChar32 c = 0;
        U8_NEXT(s, i, length, c);
        if (c < 0 || !u_isdigit(c)) {
            return false;
        }
    }
    return true;
}

}  // namespace vx
