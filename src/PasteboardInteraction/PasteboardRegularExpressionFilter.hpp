#pragma once

#include <unicode/regex.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "PasteboardInteraction/PasteboardExtractorFilter.hpp"

namespace vx {

// Passes an item when its text, trimmed of white space and line breaks (Unicode White_Space)
// at both ends, is covered whole by the expression's first match anchored at the start.
// The expression is ICU's and reads the UTF-8 text in place, so no text is held twice.
class PasteboardRegularExpressionFilter : public PasteboardExtractorFilter {
public:
    // Compiles `pattern` (ICU syntax, UTF-8) with ICU's URegexpFlag bits.
    // Throws std::invalid_argument when the pattern does not compile.
    PasteboardRegularExpressionFilter(std::string_view pattern, std::uint32_t flags);
    // Uses an expression compiled elsewhere. Throws std::invalid_argument when it is null.
    explicit PasteboardRegularExpressionFilter(std::shared_ptr<const icu::RegexPattern> regularExpression);

    // "Regex filter: " and the expression's pattern.
    std::string name() const override;
    bool passes(const PasteboardExtractor::Item& item) const override;

    const icu::RegexPattern& regularExpression() const noexcept { return *regularExpression_; }

protected:
    // A verdict on the trimmed text reached without running the expression over all of it:
    // false when no whole match can exist, true when one certainly exists, none to run the
    // expression. A subclass may override it only with a rule that agrees with its expression
    // on every text; the rules keep long texts that plainly do not match from costing a full
    // conversion and match.
    virtual std::optional<bool> verdictWithoutFullMatch(std::string_view trimmed) const;

    // The expression's first match at the start of the text's first `codePoints` code points.
    struct PrefixMatch {
        bool found = false;
        // The prefix is the whole text, so the match is the text's own.
        bool prefixIsWholeText = false;
        // The match runs to the end of its input (the prefix and what was appended).
        bool coversPrefix = false;
    };
    // For expressions whose every match starting at 0 already shows within that prefix, no
    // match here means no match on the whole text either. `appended` is put after the prefix
    // before matching, to see how the expression's tail treats it.
    PrefixMatch matchPrefix(std::string_view trimmed, std::int32_t codePoints, std::u16string_view appended = {}) const;

    static bool containsWhiteSpace(std::string_view text) noexcept;
    // The code points that ICU's `.` does not match: U+000A-U+000D, U+0085, U+2028, U+2029.
    static bool containsLineTerminator(std::string_view text) noexcept;

private:
    bool matchesWhole(std::string_view trimmed) const;

    std::shared_ptr<const icu::RegexPattern> regularExpression_;
    std::string pattern_;
};

}  // namespace vx
