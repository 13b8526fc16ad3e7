#include "PasteboardInteraction/URLFilter.hpp"

#include <unicode/uregex.h>

namespace vx {

Pasteboard::URLFilter::URLFilter() : PasteboardRegularExpressionFilter(pattern, UREGEX_CASE_INSENSITIVE) {}

std::optional<bool> Pasteboard::URLFilter::verdictWithoutFullMatch(std::string_view trimmed) const {
    // Whether the first branch matches depends only on the first 13 code points
    // ("[a-z]{3,10}://"), whether the second does only on the first 7 ("file:/" takes at most
    // 6 even with case folding, "\w" one), and the tails ([^\s]*, .*) take whatever follows.
    // So the first match on a 32-code-point prefix is the text's first match cut at the
    // prefix's end:
    const PrefixMatch prefix = matchPrefix(trimmed, 32);
    // no match on the prefix, no match on the text;
    if (!prefix.found) {
        return false;
    }
    // the prefix is the text;
    if (prefix.prefixIsWholeText) {
        return prefix.coversPrefix;
    }
    // a tail that stopped inside the prefix stops there in the text too.
    if (!prefix.coversPrefix) {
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
