#include "PasteboardInteraction/URLFilter.hpp"

#include <unicode/uregex.h>

namespace vx {

Pasteboard::URLFilter::URLFilter() : PasteboardRegularExpressionFilter(pattern, UREGEX_CASE_INSENSITIVE) {}

std::optional<bool> Pasteboard::URLFilter::verdictWithoutFullMatch(std::string_view trimmed) const {
    // A match starting at 0 shows within the first 13 code points ("[a-z]{3,10}://" takes at
    // most 13, "file:/\w" at most 7 even with case folding), and the tails ([^\s]*, .*) match
    // the rest of any prefix. So no match on a 32-code-point prefix means none on the text.
    if (!matchesPrefix(trimmed, 32)) {
        return false;
    }
    // A whole match by the first branch holds no \s (ICU: White_Space), by the second no line
    // terminator; every line terminator is White_Space, so one line terminator rules out both.
    if (containsLineTerminator(trimmed)) {
        return false;
    }
    return std::nullopt;
}

}  // namespace vx
