#include "PasteboardInteraction/MailFilter.hpp"

#include <unicode/uregex.h>

namespace vx {

Pasteboard::MailFilter::MailFilter() : PasteboardRegularExpressionFilter(pattern, UREGEX_CASE_INSENSITIVE) {}

std::optional<bool> Pasteboard::MailFilter::verdictWithoutFullMatch(std::string_view trimmed) const {
    // Every match holds the one "@". Every other code point it takes is "." or in the case
    // closure of an ASCII class; none of those is White_Space, which has no case variants.
    if (trimmed.find('@') == std::string_view::npos || containsWhiteSpace(trimmed)) {
        return false;
    }
    return std::nullopt;
}

}  // namespace vx
