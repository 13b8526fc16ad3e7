/*
 * Checks the small helpers in the vx extension headers, one test per helper family, mostly as
 * tables of input and expected output: text to and from bool, 64-bit magnitudes narrowed to 32
 * bits, bounds-checked vector access, optional map lookup, locale codes and writing direction,
 * e-mail masking, letter checks, Unicode trimming, strict URL parsing and file name extensions of
 * content types. Each table loop opens a SCOPED_TRACE so a failing row names its own input. The
 * content-type test is the only one that changes process state, and it puts the environment back
 * when it ends.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Util/Extensions/Ext+Collection.hpp"
#include "Util/Extensions/Ext+Int.hpp"
#include "Util/Extensions/Ext+Locale.hpp"
#include "Util/Extensions/Ext+String.hpp"
#include "Util/Extensions/Ext+UTType.hpp"
#include "support/files/TemporaryFolder.hpp"
#include "url/URL.hpp"

namespace {

using vx::LanguageDirection;

TEST(BoolText, ToAndFromText) {
    EXPECT_EQ(vx::stringFromBool(true), "true");
    EXPECT_EQ(vx::stringFromBool(false), "false");
    // Only a case-insensitive "true" or the single digit "1" parse as true; surrounding spaces,
    // extra characters, "yes" and the two-byte non-ASCII row are all false, so the parse is an
    // exact match with no trimming.
    const std::vector<std::pair<const char*, bool>> cases = {
        {"true", true},   {"TRUE", true},    {"tRuE", true},   {"1", true},     {"yes", false},
        {"0", false},     {"false", false},  {"", false},      {" true", false}, {"true ", false},
        {"11", false},    {"truee", false},  {"t", false},     {"\xC4\xB0", false},
    };
    for (const auto& [text, value] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(vx::boolFromText(text), value);
    }
}

TEST(Magnitudes, FitOrThrow) {
    // Each row gives the expected magnitude when it fits each width, and nullopt where the call
    // must throw std::out_of_range.
    struct Case {
        std::int64_t value;
        std::optional<std::int32_t> int32;
        std::optional<std::uint32_t> uint32;
    };
    // The magnitude of the smallest int64 is 2^63, one more than the int64 maximum, so it fits in
    // neither width and both calls must throw.
    constexpr std::int64_t smallest = std::numeric_limits<std::int64_t>::min();
    // The limits fall on both signs: 2147483647 fits in int32, but 2147483648 (or -2147483648)
    // does not and must throw, while uint32 still takes it; 4294967295 is the last value uint32
    // takes and 4294967296 is too big for both.
    const std::vector<Case> cases = {
        {-5, 5, 5u},
        {0, 0, 0u},
        {2147483647, 2147483647, 2147483647u},
        {-2147483647, 2147483647, 2147483647u},
        {2147483648, std::nullopt, 2147483648u},
        {-2147483648, std::nullopt, 2147483648u},
        {4294967295, std::nullopt, 4294967295u},
        {-4294967295, std::nullopt, 4294967295u},
        {4294967296, std::nullopt, std::nullopt},
        {std::numeric_limits<std::int64_t>::max(), std::nullopt, std::nullopt},
        {smallest, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // The optional overloads must give the same answer as the plain ones, throwing rather than
        // returning nullopt when the value is too big.
        if (c.int32) {
            EXPECT_EQ(vx::int32Magnitude(c.value), *c.int32);
            EXPECT_EQ(vx::int32Magnitude(std::optional<std::int64_t>(c.value)), c.int32);
        } else {
            EXPECT_THROW(vx::int32Magnitude(c.value), std::out_of_range);
            EXPECT_THROW(vx::int32Magnitude(std::optional<std::int64_t>(c.value)), std::out_of_range);
        }
        if (c.uint32) {
            EXPECT_EQ(vx::uint32Magnitude(c.value), *c.uint32);
            EXPECT_EQ(vx::uint32Magnitude(std::optional<std::int64_t>(c.value)), c.uint32);
        } else {
            EXPECT_THROW(vx::uint32Magnitude(c.value), std::out_of_range);
            EXPECT_THROW(vx::uint32Magnitude(std::optional<std::int64_t>(c.value)), std::out_of_range);
        }
    }
    // An empty optional is the only input that gives nullopt instead of a throw.
    EXPECT_EQ(vx::int32Magnitude(std::optional<std::int64_t>()), std::nullopt);
    EXPECT_EQ(vx::uint32Magnitude(std::optional<std::int64_t>()), std::nullopt);
    // intValue widens to int64 with the sign kept, so the lowest int32 comes back unchanged.
    EXPECT_EQ(vx::intValue(std::int32_t{-2147483647 - 1}), std::int64_t{-2147483648});
    EXPECT_EQ(vx::intValue(std::optional<std::int32_t>(-7)), std::optional<std::int64_t>(-7));
    EXPECT_EQ(vx::intValue(std::optional<std::int32_t>()), std::nullopt);
}

TEST(Collections, SafeAccessAndEmptiness) {
    const std::vector<int> numbers = {1, 2, 3};
    // Negative indices, the index equal to size() and the lowest int64 all give nullopt instead of
    // undefined access.
    EXPECT_EQ(vx::safeElement(numbers, -1), std::nullopt);
    EXPECT_EQ(vx::safeElement(numbers, 3), std::nullopt);
    EXPECT_EQ(vx::safeElement(numbers, 2), 3);
    EXPECT_EQ(vx::safeElement(numbers, std::numeric_limits<std::int64_t>::min()), std::nullopt);

    struct SetCase {
        const char* name;
        std::int64_t position;
        std::optional<int> value;
        std::vector<int> expected;
    };
    // setSafeElement writes only when it has a value and the position is inside [0, size());
    // position 3 on a three-element vector does not append, and an absent value changes nothing.
    const std::vector<SetCase> sets = {
        {"absent at 0", 0, std::nullopt, {1, 2, 3}},
        {"9 at 5", 5, 9, {1, 2, 3}},
        {"9 at 3", 3, 9, {1, 2, 3}},
        {"9 at -1", -1, 9, {1, 2, 3}},
        {"9 at 0", 0, 9, {9, 2, 3}},
        {"9 at 2", 2, 9, {1, 2, 9}},
    };
    for (const auto& c : sets) {
        SCOPED_TRACE(c.name);
        // Each row works on a fresh copy, so one row's write cannot affect the next.
        std::vector<int> copy = numbers;
        vx::setSafeElement(copy, c.position, c.value);
        EXPECT_EQ(copy, c.expected);
    }

    // An empty optional and an optional holding an empty vector both count as nil-or-empty; a
    // vector holding a single zero does not.
    EXPECT_TRUE(vx::isNilOrEmpty(std::optional<std::vector<int>>()));
    EXPECT_TRUE(vx::isNilOrEmpty(std::optional<std::vector<int>>(std::vector<int>{})));
    EXPECT_FALSE(vx::isNilOrEmpty(std::optional<std::vector<int>>(std::vector<int>{0})));
    EXPECT_TRUE(vx::isNotNilOrEmpty(std::optional<std::vector<int>>(std::vector<int>{0})));
    EXPECT_TRUE(vx::isNotEmpty(numbers));
    EXPECT_FALSE(vx::isNotEmpty(std::string()));

    // enumeratedArray pairs each element with its zero-based index, in order.
    const std::vector<std::pair<std::size_t, char>> enumerated = {{0, 'a'}, {1, 'b'}};
    EXPECT_EQ(vx::enumeratedArray(std::string("ab")), enumerated);
}

TEST(Collections, OptionalKeyOnAnyMap) {
    const std::map<std::string, int> ordered = {{"a", 1}};
    const std::unordered_map<int, std::string> hashed = {{1, "one"}};
    // The same call works on std::map and std::unordered_map; an absent key and a key not in the
    // map both give nullopt.
    EXPECT_EQ(vx::valueForOptionalKey(ordered, std::optional<std::string>()), std::nullopt);
    EXPECT_EQ(vx::valueForOptionalKey(ordered, std::optional<std::string>("a")), 1);
    EXPECT_EQ(vx::valueForOptionalKey(ordered, std::optional<std::string>("b")), std::nullopt);
    EXPECT_EQ(vx::valueForOptionalKey(hashed, std::optional<int>(1)), "one");
    EXPECT_EQ(vx::valueForOptionalKey(hashed, std::optional<int>()), std::nullopt);
}

TEST(LocaleCodes, TwoLetterCodesAndDirection) {
    struct Case {
        const char* identifier;
        const char* region;
        const char* language;
        LanguageDirection direction;
    };
    // The expected region is empty both when there is none and when it is not two letters ("419").
    // The language falls back to "en" when it is missing or longer than two letters ("gsw"), and
    // the direction then follows the fallback.
    const std::vector<Case> cases = {
        {"de_DE", "DE", "de", LanguageDirection::leftToRight},
        {"es_419", "", "es", LanguageDirection::leftToRight},
        {"gsw_CH", "CH", "en", LanguageDirection::leftToRight},
        {"de", "", "de", LanguageDirection::leftToRight},
        {"", "", "en", LanguageDirection::leftToRight},
        {"ar", "", "ar", LanguageDirection::rightToLeft},
        {"he_IL", "IL", "he", LanguageDirection::rightToLeft},
        {"en_US", "US", "en", LanguageDirection::leftToRight},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier);
        const vx::Locale locale(c.identifier);
        EXPECT_EQ(vx::twoLetterRegionCode(locale), c.region);
        EXPECT_EQ(vx::twoLetterLanguageCode(locale), c.language);
        EXPECT_EQ(vx::characterDirection(locale), c.direction);
    }
    // The current locale always answers with two letters.
    EXPECT_EQ(vx::twoLetterLanguageCode(vx::Locale::current()).size(), 2u);
}

TEST(Locales, WritingDirection) {
    using vx::WritingDirection;
    struct Case {
        const char* identifier;
        int level;
        WritingDirection direction;
    };
    // The same identifier can give different answers at different levels: "az_Arab" is
    // right-to-left at 13 but follows the left-to-right "az" at 12, while "ar" and "dv" are
    // right-to-left at both 12 and 14.
    const Case cases[] = {
        {"ar", 14, WritingDirection::rightToLeft},
        {"he_IL", 14, WritingDirection::rightToLeft},
        {"fa_IR", 14, WritingDirection::rightToLeft},
        {"dv", 14, WritingDirection::rightToLeft},
        {"ar", 12, WritingDirection::rightToLeft},
        {"dv", 12, WritingDirection::rightToLeft},
        {"en", 14, WritingDirection::leftToRight},
        {"az", 14, WritingDirection::leftToRight},
        {"az_Arab", 13, WritingDirection::rightToLeft},
        {"az_Arab", 12, WritingDirection::leftToRight},
        // No language: below 13 the direction of "en"; a script alone still decides from 13.
        {"_IR", 12, WritingDirection::leftToRight},
        {"und_Arab", 12, WritingDirection::leftToRight},
        {"und_Arab", 13, WritingDirection::rightToLeft},
        {"", 14, WritingDirection::leftToRight},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.identifier) + " at " + std::to_string(c.level));
        EXPECT_EQ(vx::writingDirection(vx::Locale(c.identifier), c.level), c.direction);
    }
}

TEST(Texts, MaskedEmail) {
    // The local part keeps its first four user-perceived characters and gets "****" in place of
    // the rest; a shorter local part is kept whole ("ab****"). The domain is the next non-empty
    // piece after an "@", so "@one@two" keeps only "one" and a doubled "@" is skipped. An empty
    // local part or a missing domain gives nullopt.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"abcdefgh@example.org", "abcd****@example.org"},
        {"ab@example.org", "ab****@example.org"},
        {"abcdef@one@two", "abcd****@one"},
        {"@example.org", std::nullopt},
        {"abcdefgh@", std::nullopt},
        {"abcdefgh", std::nullopt},
        {"", std::nullopt},
        {"@@", std::nullopt},
        {"ab@@example.org", "ab****@example.org"},
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466xyzw@a.b",
         "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466xyz****@a.b"},
        {"abce\u0301f@a.b", "abce\u0301****@a.b"},
    };
    for (const auto& [text, masked] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(vx::maskedEmail(text), masked);
    }
}

TEST(Texts, ContainsOnlyLetters) {
    // Only unaccented ASCII letters pass: a precomposed or combining accent, a mathematical letter
    // outside the basic plane, a digit, a space or a hyphen all fail. The empty string passes
    // because no character fails.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"abcXYZ", true}, {"", true},          {"abc1", false},        {"ab c", false},
        {"caf\u00e9", false}, {"cafe\u0301", false}, {"ab\U0001D400", false}, {"a-b", false},
    };
    for (const auto& [text, only] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(vx::containsOnlyLetters(text), only);
    }
}

TEST(Texts, OptionalSubstring) {
    const std::string text = "hello world";
    EXPECT_EQ(vx::stringFromOptionalSubstring(std::nullopt), std::nullopt);
    EXPECT_EQ(vx::stringFromOptionalSubstring(std::string_view(text).substr(6)), "world");
}

TEST(Texts, TrimmingRemovesUnicodeWhiteSpaceAtBothEndsOnly) {
    struct Case {
        std::string text;
        std::string trimmed;
    };
    // Trimming stops at the first and last character that is not Unicode White_Space, including
    // the non-ASCII spaces and line separators in the third row; inner spaces and combining marks
    // next to the kept text stay.
    const Case cases[] = {
        {"", ""},
        {" \t\n\r\v\f", ""},
        {"\u0085\u00A0\u1680\u2000\u200A\u2028\u2029\u202F\u205F\u3000x\u3000", "x"},
        {"  a b  ", "a b"},
        // Zero-width space and BOM are not White_Space.
        {"\u200Bx\uFEFF", "\u200Bx\uFEFF"},
        {"\U0001F600 ", "\U0001F600"},
        {" e\u0301 ", "e\u0301"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vx::trimmingWhitespaceAndNewlines(c.text), c.trimmed) << c.text;
    }
}

TEST(URLFromOptionalString, StrictParse) {
    // Parsing rejects rather than repairs: a raw space, a bad percent escape or raw non-ASCII
    // bytes in the host give nullopt. Relative references and non-hierarchical schemes are
    // accepted and come back unchanged from absoluteString().
    const std::vector<std::pair<std::optional<std::string_view>, std::optional<std::string>>> cases = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"https://example.org/a b", std::nullopt},
        {"https://example.org/%zz", std::nullopt},
        {"https://b\xC3\xBC" "cher.example/", std::nullopt},
        {"a/b", "a/b"},
        {"mailto:x@y", "mailto:x@y"},
        {"https://example.org/a?b#c", "https://example.org/a?b#c"},
    };
    for (const auto& [text, parsed] : cases) {
        SCOPED_TRACE(text.value_or("(none)"));
        const auto url = vx::URL::fromOptionalString(text);
        // ASSERT, not EXPECT, so the dereference below never runs on a row whose presence was
        // wrong.
        ASSERT_EQ(url.has_value(), parsed.has_value());
        if (url) {
            EXPECT_EQ(url->absoluteString(), *parsed);
        }
    }
}

TEST(UTTypeExtensions, InTheDatabaseOrderAndAsASet) {
    // Pointing the user data directory at an empty folder and the system directories at /usr/share
    // makes the extensions come only from the system database, so the expected lists do not depend
    // on the user's own files.
    vx::test::TemporaryFolder emptyHome;
    vx::test::ScopedEnvironment dataHome("XDG_DATA_HOME", emptyHome.path().string());
    vx::test::ScopedEnvironment dataDirs("XDG_DATA_DIRS", "/usr/share");
    const std::vector<vx::UTType> types = {vx::UTType::plainText(), vx::UTType::jpeg(), vx::UTType::plainText()};
    // The list keeps each type's extensions in database order and repeats them for the duplicated
    // plain-text entry; the set below holds the same five names once each.
    const std::vector<std::string> expected = {"txt", "asc", "jpeg", "jpe", "jpg", "txt", "asc"};
    EXPECT_EQ(vx::filenameExtensions(types), expected);
    const std::unordered_set<std::string> set = {"txt", "asc", "jpeg", "jpe", "jpg"};
    EXPECT_EQ(vx::filenameExtensionSet(types), set);
    // The generic image type has no extensions of its own, so it gives an empty list.
    EXPECT_TRUE(vx::filenameExtensions({vx::UTType::image()}).empty());
    EXPECT_TRUE(vx::filenameExtensionSet(std::vector<vx::UTType>{}).empty());
}

}  // namespace
