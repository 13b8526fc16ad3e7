// The filters over copied text: for any text, each of the three expression filters (a lone link, a lone
// number, a lone mail address) gives the verdict of the plain rule it stands for, computed here the long way:
// the text trimmed of White_Space at both ends, as UTF-16, searched by the filter's own expression from its
// start; the text is that thing when the first match covers all of it. The filters take short cuts (rules
// that settle long texts without matching, the expression run over UTF-8 in place); this holds them to it.
// The input's first byte repeats the rest (up to 63 times), so that the long-text rules are reached.

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>
#include <string>

#include "FuzzTarget.hpp"
#include "PasteboardInteraction/MailFilter.hpp"
#include "PasteboardInteraction/NumberFilter.hpp"
#include "PasteboardInteraction/URLFilter.hpp"

namespace {

bool plainVerdict(const icu::RegexPattern& pattern, const icu::UnicodeString& text) {
    int32_t start = 0;
    int32_t end = text.length();
    while (start < end && u_isUWhiteSpace(text.char32At(start))) start = text.moveIndex32(start, 1);
    while (end > start && u_isUWhiteSpace(text.char32At(end - 1))) end = text.moveIndex32(end, -1);
    const icu::UnicodeString trimmed(text, start, end - start);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(trimmed, status));
    if (U_FAILURE(status)) vx::fuzz::broken("the expression has no matcher");
    matcher->setStackLimit(0, status);
    return matcher->lookingAt(status) && U_SUCCESS(status) && matcher->end(status) == trimmed.length();
}

}  // namespace

VX_FUZZ_TARGET(filter_text) {
    vx::fuzz::Bytes bytes(input);
    const int times = 1 + (bytes.take<std::uint8_t>() & 0x3F);
    const auto rest = bytes.rest();
    // Texts reach the filters as UTF-8 whose faults were replaced by U+FFFD.
    const icu::UnicodeString once =
        icu::UnicodeString::fromUTF8(icu::StringPiece(reinterpret_cast<const char*>(rest.data()),
                                                      static_cast<int32_t>(rest.size())));
    icu::UnicodeString text;
    for (int i = 0; i < times; ++i) text.append(once);
    vx::PasteboardExtractor::Item item;
    text.toUTF8String(item.value);

    static const vx::Pasteboard::URLFilter url;
    static const vx::Pasteboard::NumberFilter number;
    static const vx::Pasteboard::MailFilter mail;
    const vx::PasteboardRegularExpressionFilter* const filters[] = {&url, &number, &mail};
    for (const auto* filter : filters) {
        if (filter->passes(item) != plainVerdict(filter->regularExpression(), text)) {
            vx::fuzz::broken(filter->name() + " differs from its plain rule on \"" + item.value.substr(0, 200) + "\"");
        }
    }
}
