/*
 * Checks that the link, number and mail filters agree with a plain reference rule written directly
 * with ICU. The rule is met when the first unanchored match of the filter's pattern, searched in
 * the White_Space-trimmed text, spans the whole trimmed text. expectAgreesWithReference runs every
 * built-in filter over hand-picked, boundary, random and very long texts and reports each
 * disagreement with the filter's name and the text. Other tests pin down filter names and flags
 * and the generic filter's construction errors. They also check that ICU's \d, \s and . classes
 * equal the matching Unicode properties at every code point.
 */
#include <gtest/gtest.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/uregex.h>
#include <unicode/utf16.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "FilterTestSupport.hpp"
#include "PasteboardInteraction/MailFilter.hpp"
#include "PasteboardInteraction/NumberFilter.hpp"
#include "PasteboardInteraction/PasteboardRegularExpressionFilter.hpp"
#include "PasteboardInteraction/URLFilter.hpp"

namespace {

using vx::Pasteboard;
using vx::PasteboardRegularExpressionFilter;
using vx::test::makeTextItem;

// Encodes one code point as UTF-8 through ICU, so tests can splice a non-ASCII character into a
// std::string; U+3000, for example, becomes three bytes.
std::string utf8(UChar32 c) {
    std::string out;
    icu::UnicodeString(c).toUTF8String(out);
    return out;
}

// The rule written out plainly with ICU on UTF-16: trim White_Space at both ends, search from
// index 0, and accept when the first match starts at 0 and ends at the trimmed length.
bool referenceMatchesWhole(const icu::RegexPattern& pattern, const std::string& text) {
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    int32_t start = 0;
    // Advances by code point rather than UTF-16 unit, so a supplementary character is tested as
    // one character.
    while (start < u.length() && u_isUWhiteSpace(u.char32At(start))) {
        start = u.moveIndex32(start, 1);
    }
    int32_t end = u.length();
    while (end > start) {
        // Steps back one whole code point so that a trailing surrogate pair is never split when
        // tested.
        const int32_t previous = u.moveIndex32(end, -1);
        if (!u_isUWhiteSpace(u.char32At(previous))) {
            break;
        }
        end = previous;
    }
    // Keeps the half-open range [start, end); a text that is all White_Space, such as " ", gives
    // start == end == 1 and an empty trimmed string.
    const icu::UnicodeString trimmed(u, start, end - start);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(trimmed, status));
    // A limit of 0 lets ICU's backtracking stack grow without bound, so the 1 MiB texts below are
    // matched instead of failing with a stack overflow status.
    matcher->setStackLimit(0, status);
    // An unanchored search is quadratic for some patterns on long texts; there the anchored
    // form stands in, which finds the same first match when one starts at 0.
    const bool found = trimmed.length() <= 4096 ? matcher->find(0, status) : matcher->lookingAt(status);
    if (!found) {
        return false;
    }
    // Status is only checked after a match is found; a failed search returns false before this
    // line.
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    // Both bounds must hold: "xabc" against ab+c matches from 1, and "abbbcd" ends at 5 of 6, so
    // both are rejected.
    return matcher->start(status) == 0 && matcher->end(status) == trimmed.length();
}

// Builds fresh instances of the three built-in filters on every call.
std::vector<std::shared_ptr<PasteboardRegularExpressionFilter>> helperFilters() {
    return {std::make_shared<Pasteboard::URLFilter>(), std::make_shared<Pasteboard::NumberFilter>(),
            std::make_shared<Pasteboard::MailFilter>()};
}

// Every text is judged by all three filters, so a text that no pattern matches still checks that
// each filter rejects it.
void expectAgreesWithReference(const std::vector<std::string>& texts) {
    for (const auto& filter : helperFilters()) {
        for (const auto& text : texts) {
            EXPECT_EQ(filter->passes(makeTextItem(text)), referenceMatchesWhole(filter->regularExpression(), text))
                << filter->name() << " on \"" << text << "\"";
        }
    }
}

TEST(RegexFilterTests, NamesAndPatterns) {
    // A filter's name is "Regex filter: " followed by the pattern source, as the generic filter
    // below shows too.
    EXPECT_EQ(Pasteboard::URLFilter().name(), R"(Regex filter: [a-z]{3,10}://[^\s]*|file:/\w.*)");
    EXPECT_EQ(Pasteboard::NumberFilter().name(), R"(Regex filter: \d+)");
    EXPECT_EQ(Pasteboard::MailFilter().name(), R"(Regex filter: [A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,64})");
    // The link and mail patterns are compiled case-insensitive, which is why the case-folding
    // texts below matter; the number pattern uses no flags.
    EXPECT_EQ(Pasteboard::URLFilter().regularExpression().flags(), static_cast<uint32_t>(UREGEX_CASE_INSENSITIVE));
    EXPECT_EQ(Pasteboard::NumberFilter().regularExpression().flags(), 0u);
    EXPECT_EQ(Pasteboard::MailFilter().regularExpression().flags(), static_cast<uint32_t>(UREGEX_CASE_INSENSITIVE));
}

TEST(RegexFilterTests, GenericFilterCompilesOrRefuses) {
    const PasteboardRegularExpressionFilter filter("ab+c", 0);
    EXPECT_EQ(filter.name(), "Regex filter: ab+c");
    // The leading space and trailing newline are trimmed before matching, so this text passes
    // while "abbbcd" and "xabc" fail.
    EXPECT_TRUE(filter.passes(makeTextItem(" abbbc\n")));
    EXPECT_FALSE(filter.passes(makeTextItem("abbbcd")));
    EXPECT_FALSE(filter.passes(makeTextItem("xabc")));
    // The first match wins even when a longer alternative would cover the text.
    EXPECT_FALSE(PasteboardRegularExpressionFilter("a|ab", 0).passes(makeTextItem("ab")));
    EXPECT_TRUE(PasteboardRegularExpressionFilter("ab|a", 0).passes(makeTextItem("ab")));

    // A pattern that does not compile and a null compiled pattern both throw
    // std::invalid_argument.
    EXPECT_THROW(PasteboardRegularExpressionFilter("(unclosed", 0), std::invalid_argument);
    EXPECT_THROW(PasteboardRegularExpressionFilter(nullptr), std::invalid_argument);

    UErrorCode status = U_ZERO_ERROR;
    std::shared_ptr<const icu::RegexPattern> compiled(icu::RegexPattern::compile(u"caf\u00E9", 0, status));
    ASSERT_TRUE(U_SUCCESS(status));
    // The name is taken from the compiled pattern's source and comes out as UTF-8.
    const PasteboardRegularExpressionFilter fromCompiled(compiled);
    EXPECT_EQ(fromCompiled.name(), "Regex filter: caf\u00E9");
    EXPECT_TRUE(fromCompiled.passes(makeTextItem("caf\u00E9")));
}

TEST(RegexFilterTests, IcuDigitClassIsDecimalDigitCategory) {
    // The number filter decides from the general category; ICU's \d must be the same set.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> digit(icu::RegexPattern::compile(u"\\d", 0, status));
    ASSERT_TRUE(U_SUCCESS(status));
    icu::UnicodeString text;
    std::unique_ptr<icu::RegexMatcher> matcher(digit->matcher(text, status));
    int mismatches = 0;
    // Surrogates are skipped because a lone one is not a character. Mismatches are counted so that
    // a failure gives one line, not one per code point.
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
        if (U_IS_SURROGATE(c)) {
            continue;
        }
        text.setTo(c);
        matcher->reset(text);
        // matches() needs the whole one-character text, so this compares membership in \d with
        // u_isdigit.
        if (matcher->matches(status) != static_cast<bool>(u_isdigit(c))) {
            ++mismatches;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(RegexFilterTests, IcuClassesAgreeWithThePropertiesTheFiltersTest) {
    // The link filter stops its tails by White_Space and line terminators without the
    // expression: ICU's \s must be White_Space and its . everything but the line terminators.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> space(icu::RegexPattern::compile(u"\\s", 0, status));
    std::unique_ptr<icu::RegexPattern> dot(icu::RegexPattern::compile(u".", 0, status));
    ASSERT_TRUE(U_SUCCESS(status));
    icu::UnicodeString text;
    std::unique_ptr<icu::RegexMatcher> spaceMatcher(space->matcher(text, status));
    std::unique_ptr<icu::RegexMatcher> dotMatcher(dot->matcher(text, status));
    const auto isLineTerminator = [](UChar32 c) {
        return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
    };
    int mismatches = 0;
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
        if (U_IS_SURROGATE(c)) {
            continue;
        }
        text.setTo(c);
        spaceMatcher->reset(text);
        dotMatcher->reset(text);
        mismatches += spaceMatcher->matches(status) != static_cast<bool>(u_isUWhiteSpace(c));
        // Counts a mismatch both when . matches a line terminator and when it fails on anything
        // else.
        mismatches += dotMatcher->matches(status) == isLineTerminator(c);
        // Every line terminator is White_Space.
        mismatches += isLineTerminator(c) && !u_isUWhiteSpace(c);
    }
    // ICU calls do nothing once status holds a failure, so one check after the loop covers every
    // call in it.
    EXPECT_TRUE(U_SUCCESS(status));
    EXPECT_EQ(mismatches, 0);
}

TEST(RegexFilterTests, WhiteSpaceInsideRulesOutAddressesAndLineTerminatorsRuleOutLinks) {
    std::vector<UChar32> whiteSpace;
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
        if (u_isUWhiteSpace(c)) {
            whiteSpace.push_back(c);
        }
    }
    // Asserting the count stops the test if the ICU data gives a different White_Space set.
    ASSERT_EQ(whiteSpace.size(), 25u);
    std::vector<std::string> texts;
    const std::string bases[] = {"john.doe@example.com", "https://example.com/a", "file:/home/a", "12345"};
    for (const auto& base : bases) {
        for (UChar32 c : whiteSpace) {
            // Inserts after the first byte, in the middle and before the last byte; every base is
            // ASCII, so these byte offsets are character boundaries.
            for (std::size_t at : {std::size_t{1}, base.size() / 2, base.size() - 1}) {
                texts.push_back(base.substr(0, at) + utf8(c) + base.substr(at));
            }
        }
    }
    expectAgreesWithReference(texts);
}

TEST(RegexFilterTests, AgreesWithThePlainRuleOnTrickyTexts) {
    expectAgreesWithReference({
        "", " ", "a", "1", "\u0663", "12\u00A034", "ftp://", "ftp:/", "abc://", "abcdefghijk://x",
        "\uFB01le:/x",          // ligature fi folds to "fi"
        "\u017Ftp://x",         // long s folds to s
        "\u212Attp://x",        // Kelvin sign folds to k
        "\u0130tp://x",         // dotted capital I
        "FiLe:/\u00E9t\u00E9",  // non-ASCII word character
        "file:/\U0001D7CE",     // digit outside the basic plane is a word character
        "file:/_\r\n", "file:/a\u0085b", "file:/a\u2028b", "file:/a\tb", "file:/a\u000Bb",
        "https://a\u000Bb", "https://a\u0085b",
        "a@b.cd", "a@b.c", "@b.cd", "a@.cd", "a@b..cd", "a@b.c\u0301d", "\u017F@b.cd", "a@b.\u212Ad",
        "a@b.cd\U0001F600", "\U0001F600a@b.cd", "x@y.z\u3000", "john..doe@example.com",
        "1\u0301", "\U0001D7CE\U0001D7CF", "\uFF11\uFF12", "\u00B2", "٣٤٥ ",
    });
}

TEST(RegexFilterTests, AgreesWithThePlainRuleAroundThePrefixTheLinkFilterLooksAt) {
    std::vector<std::string> texts;
    // The U+FB01 head folds to "fi" under case-insensitive matching; "abcdefghij" is a ten-letter
    // scheme, the top of {3,10}.
    for (const std::string head : {"https://", "FTP://", "file:/", "file:/x", "\uFB01le:/", "abcdefghij://"}) {
        // Run lengths sit on either side of several bounds so that each side of a length cutoff is
        // exercised.
        for (std::size_t n : {0, 10, 17, 18, 24, 25, 26, 31, 32, 33, 40, 100}) {
            const std::string run(n, 'a');
            for (const std::string tail : {"", " b", "\nb", "\u2029b", "\u00A0b", "\u3000", "\U0001F600", "@b.cd"}) {
                texts.push_back(head + run + tail);
                texts.push_back(head + run + tail + run);
                texts.push_back(head + "a b" + run + tail);
            }
        }
    }
    expectAgreesWithReference(texts);
}

TEST(RegexFilterTests, AgreesWithThePlainRuleOnRandomTexts) {
    const std::vector<std::string> pieces{
        "a", "Z", "k", "file", "FILE", ":", "/", "//", "://", "@", ".", "-", "_", "%", "+", "1", "42", "\u0663",
        " ", "\n", "\r", "\t", "\u00A0", "\u3000", "\u2028", "\u0085", "\u0301", "\U0001F600", "\U0001D7CE",
        "\u212A", "\u017F", "\uFB01", "com", "https", "x",
    };
    // A fixed seed makes the same 8000 texts (4000 random, then 4 × 1000 shaped) on every run.
    std::mt19937 random(20261216);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    // Zero pieces is possible, so empty texts are among the random ones.
    std::uniform_int_distribution<int> length(0, 12);
    std::vector<std::string> texts;
    for (int i = 0; i < 4000; ++i) {
        std::string text;
        for (int n = length(random); n > 0; --n) {
            text += pieces[pick(random)];
        }
        texts.push_back(std::move(text));
    }
    // Texts shaped like the three patterns, so that matches are common too.
    for (int i = 0; i < 1000; ++i) {
        std::string tail;
        for (int n = length(random); n > 0; --n) {
            tail += pieces[pick(random)];
        }
        texts.push_back("https://" + tail);
        texts.push_back("file:/a" + tail);
        texts.push_back("a@b.cd" + tail);
        texts.push_back("12" + tail);
    }
    expectAgreesWithReference(texts);
}

TEST(RegexFilterTests, AgreesWithThePlainRuleAroundTheEndingOfAnAddress) {
    // The mail filter rules a text out by where its last "." and its "@" lie and by the length
    // of what follows that ".": these are the texts on either side of each bound.
    std::vector<std::string> texts;
    // Heads carry no, one or two "@" and dots before or after it.
    for (const std::string head : {"a@b", "a@", "a.b@c", "a@b.c", "a@.", "a@b@c", "a@b.c@d"}) {
        for (const std::string letter : {"d", "D", "\u212A", "\u017F", "1", "-", "."}) {
            // Counts straddle the {2,64} bounds: 1 against 2, and 64 against 65 letters after the
            // final ".".
            for (int n : {0, 1, 2, 3, 63, 64, 65, 100}) {
                std::string ending;
                for (int i = 0; i < n; ++i) ending += letter;
                texts.push_back(head + "." + ending);
                texts.push_back(head + ending);
            }
        }
    }
    expectAgreesWithReference(texts);
}

TEST(RegexFilterTests, LongTextsAreJudgedWhole) {
    // 1 << 20 is 1,048,576 characters, far above 4096, so the reference uses lookingAt here.
    const std::string digits(1 << 20, '7');
    const std::string letters(1 << 20, 'a');
    const std::string link = "https://" + letters;
    const std::vector<std::string> texts{digits, digits + "x", letters + "@example.com", letters + "@example.com x",
                                         letters + "@" + letters, letters + "@" + letters + ".com",
                                         letters + "." + letters + "@" + letters,
                                         link, link + " tail", "file:/" + letters + " " + letters};
    expectAgreesWithReference(texts);
    // Direct positive checks make sure the agreement above is not just both sides rejecting.
    EXPECT_TRUE(Pasteboard::NumberFilter().passes(makeTextItem(digits)));
    EXPECT_TRUE(Pasteboard::MailFilter().passes(makeTextItem(letters + "@example.com")));
    EXPECT_TRUE(Pasteboard::URLFilter().passes(makeTextItem(link)));
    // The file:/ alternative ends in .*, which crosses spaces, so this text with an inner space
    // passes whole.
    EXPECT_TRUE(Pasteboard::URLFilter().passes(makeTextItem("file:/" + letters + " " + letters)));
}

}  // namespace
