#include "PasteboardInteraction/MailFilter.hpp"

#include <unicode/uregex.h>

namespace vx {

Pasteboard::MailFilter::MailFilter() : PasteboardRegularExpressionFilter(pattern, UREGEX_CASE_INSENSITIVE) {}

std::optional<bool> Pasteboard::MailFilter::verdictWithoutFullMatch(std::string_view trimmed) const {
    // Every match holds one "@". Every other code point it takes is "." or in the case closure
    // of an ASCII class; none of those is White_Space, which has no case variants. All tests
    // below are necessary conditions, so their order is free: a look for blanks near the start
    // settles ordinary prose, the searches for "@" and "." a long text without an address's shape.
    constexpr std::size_t nearStart = 256;
    if (containsWhiteSpace(trimmed.substr(0, nearStart))) {
        return false;
    }
    // A match ends in "." and 2 to 64 letters, none of them "." or "@": its "." is the text's
    // last, its "@" the only one, with at least one code point between them; a letter takes at
    // most 3 bytes (the Kelvin sign). The expression would read such a text whole, twice.
    constexpr std::size_t mostEndingBytes = 64 * 3;
    const auto at = trimmed.find('@');
    const auto dot = trimmed.rfind('.');
    if (at == std::string_view::npos || dot == std::string_view::npos || dot < at + 2 ||
        trimmed.size() - dot - 1 < 2 || trimmed.size() - dot - 1 > mostEndingBytes ||
        trimmed.find('@', at + 1) != std::string_view::npos || containsWhiteSpace(trimmed)) {
        return false;
    }
    return std::nullopt;
}

}  // namespace vx
