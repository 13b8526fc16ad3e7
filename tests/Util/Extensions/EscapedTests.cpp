/*
 * Tests that vx::Escaped and vx::escaped put one backslash before each character of a default list
 * of twenty-one specials and copy every other byte unchanged, multibyte text included. An ICU
 * helper compiles the escaped text as a regular expression and requires it to match its own input
 * exactly, and nothing else.
 */
#include <gtest/gtest.h>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>
#include <string>
#include <vector>

#include "Util/Extensions/Escaped.hpp"

namespace {

// One row of the table: raw input and the exact escaped text expected for it.
struct EscapeCase {
    std::string input;
    std::string expected;
};

// Whether the escaped text, used as an ICU pattern, matches exactly the input.
bool patternMatchesLiterally(const std::string& input) {
    // ICU calls do nothing when they are passed a status that already holds a failure, so the
    // status must start at U_ZERO_ERROR.
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    std::unique_ptr<icu::RegexPattern> pattern(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(vx::escaped(input)), 0, parseError, status));
    // A pattern that does not compile counts as a failed match, so escaping that leaves invalid
    // syntax fails the caller's EXPECT_TRUE.
    if (U_FAILURE(status)) {
        return false;
    }
    icu::UnicodeString subject = icu::UnicodeString::fromUTF8(input);
    // The matcher keeps a reference to subject, which is declared first and so outlives it.
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(subject, status));
    if (U_FAILURE(status)) {
        return false;
    }
    // matches() requires the whole subject to match, not a substring of it, which makes the check
    // one of exact literal matching.
    const bool matched = matcher->matches(status);
    return U_SUCCESS(status) && matched;
}

}  // namespace

// The comparison is of whole vectors, so it pins both the count and the order of the list, with
// the backslash first.
TEST(Escaped, TheDefaultListHoldsTwentyOneCharactersBackslashFirst) {
    const std::vector<std::string> expected = {"\\", "-", "[", "]", "/", "{", "}", "(", ")", "*", "+",
                                               "?",  ".", "^", "$", "|", "\n", ":", "&", ",", ";"};
    EXPECT_EQ(vx::Escaped::defaultSpecialChars(), expected);
    // Building an Escaped from text alone gives it the default list as its specialChars.
    EXPECT_EQ(vx::Escaped("anything").specialChars, expected);
}

TEST(Escaped, EachSpecialCharacterGetsOneBackslash) {
    for (const std::string& special : vx::Escaped::defaultSpecialChars()) {
        // The trace names the character by its code so that "\n" does not break the output.
        SCOPED_TRACE("character code " + std::to_string(static_cast<int>(special[0])));
        EXPECT_EQ(vx::Escaped(special).string, "\\" + special);
        EXPECT_EQ(vx::escaped("a" + special + "b"), "a\\" + special + "b");
        // Every occurrence is escaped on its own: two of a special character give two backslash
        // pairs.
        EXPECT_EQ(vx::escaped(special + special), "\\" + special + "\\" + special);
        // The special character sits between letters, so the pattern is more than a lone escape.
        EXPECT_TRUE(patternMatchesLiterally("x" + special + "y"));
    }
}

TEST(Escaped, Table) {
    // Worked example: "C:\Users\x" becomes "C\:\\Users\\x", with the colon and each backslash
    // getting one backslash each. Characters outside the list, such as #, %, =, quotes and
    // non-ASCII text (combining marks too), pass through unchanged.
    const std::vector<EscapeCase> cases = {
        {"", ""},
        {"a.b", "a\\.b"},
        {"(a)", "\\(a\\)"},
        {"\\", "\\\\"},
        {"\\.", "\\\\\\."},
        {"a\nb", "a\\\nb"},
        {"well-known o'clock", "well\\-known o'clock"},
        {"plain text 123 with spaces", "plain text 123 with spaces"},
        {"#%@!~`'\"<>=_", "#%@!~`'\"<>=_"},
        {"Zoë Ångström 日本", "Zoë Ångström 日本"},
        {"a.\u0301", "a\\.\u0301"},
        {"[a-z]+$", "\\[a\\-z\\]\\+\\$"},
        {"C:\\Users\\x", "C\\:\\\\Users\\\\x"},
        {"https://x.y/a?b=c&d;e,f|g^h*i{1}", "https\\:\\/\\/x\\.y\\/a\\?b=c\\&d\\;e\\,f\\|g\\^h\\*i\\{1\\}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(vx::Escaped(c.input).string, c.expected);
        EXPECT_EQ(vx::escaped(c.input), c.expected);
    }
}

TEST(Escaped, EscapedTextsMatchThemselvesLiterallyAsPatterns) {
    // Inputs that already look like ICU syntax, such as "\Q\E" and "\d+", must still match only
    // themselves, because each backslash in the input is doubled.
    const std::vector<std::string> inputs = {
        "", "a.b", "(a)", "\\", "\\.", "a\nb", "J. Smith-Jones (CEO) $5+", "[^]*?{}|/\\:;,&", "Zoë.Ångström",
        "\\Q\\E", "\\d+",
    };
    for (const auto& input : inputs) {
        SCOPED_TRACE(input);
        EXPECT_TRUE(patternMatchesLiterally(input));
    }
    // And only themselves: the dot is no longer "any character".
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    std::unique_ptr<icu::RegexPattern> pattern(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(vx::escaped("a.b")), 0, parseError, status));
    ASSERT_TRUE(U_SUCCESS(status));
    icu::UnicodeString subject("axb");
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(subject, status));
    // The escaped dot is literal, so "axb" fails where an unescaped pattern would match it.
    EXPECT_FALSE(matcher->matches(status));
}
