#include "PasteboardInteraction/MailFilter.hpp"

#include <unicode/uregex.h>

namespace vx {

Pasteboard::MailFilter::MailFilter() : PasteboardRegularExpressionFilter(pattern, UREGEX_CASE_INSENSITIVE) {}

std::optional<bool> Pasteboard::MailFilter::verdictWithoutFullMatch(std::string_view trimmed) const {
    // Every match holds the one "@". Every other code point it takes is "." or in the case
    // closure of an ASCII class; none of those is White_Space, which has no case variants.
    // Both tests are necessary conditions, so their order is free: a look for blanks near the
    // start settles ordinary prose, the search for "@" a long text without one.
    constexpr std::size_t nearStart = 256;
    if (containsWhiteSpace(trimmed.substr(0, nearStart)) || trimmed.find('@') == std::string_view::npos ||
        containsWhiteSpace(trimmed)) {
        return false;
    }
    return std::nullopt;
}

}  // namespace vx
