#include "PasteboardInteraction/URLFilter.hpp"

#include <unicode/uregex.h>

namespace vx {

Pasteboard::URLFilter::URLFilter() : PasteboardRegularExpressionFilter(pattern, UREGEX_CASE_INSENSITIVE) {}

std::optional<bool> Pasteboard::URLFilter::verdictWithoutFullMatch(std::string_view trimmed) const {
    // The first branch is a fixed part "[a-z]{3,10}://" of at most 13 code points and the
    // tail [^\s]*; the second a fixed part "file:/\w" of at most 7 (6 for the literal even with
    // case folding, 1 for \w) and the tail .*. Which branch matches, if any, depends only on
    // the first 13 code points, and each tail takes everything up to its first stop character:
    // \s (ICU: White_Space) for the first, a line terminator for the second. Neither fixed part
    // holds a stop character. So the first match on a 32-code-point prefix shows the branch,
    // and the tail's stop rule decides the rest without matching the whole text.
    const PrefixMatch prefix = matchPrefix(trimmed, 32);
    if (!prefix.found) {
        return false;
    }
    if (prefix.prefixIsWholeText) {
        return prefix.coversPrefix;
    }
    // The tail stopped inside the prefix, so it stops there in the text too.
    if (!prefix.coversPrefix) {
        return false;
    }
    // A blank after the prefix stops the first branch's tail but not the second's.
    const bool secondBranch = matchPrefix(trimmed, 32, u" ").coversPrefix;
    return secondBranch ? !containsLineTerminator(trimmed) : !containsWhiteSpace(trimmed);
}

}  // namespace vx
