/*
 * Tests IncomingText, which turns UTF-8 or Latin-1 bytes fed through append into UTF-8 returned by
 * finish. It repairs ill-formed UTF-8 with U+FFFD and bounds the size of the converted text.
 * whole, a single append followed by finish, is the reference that the piecewise test compares
 * against.
 */
#include "pasteboard/IncomingText.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace vx::pasteboard {
namespace {

using Encoding = IncomingText::Encoding;

// The UTF-8 bytes of U+FFFD, three long.
const std::string fffd = "\xEF\xBF\xBD";

std::optional<std::string> whole(Encoding encoding, const std::string& bytes, std::size_t maxBytes = 1 << 20) {
    IncomingText text(encoding, maxBytes);
    text.append(bytes);
    return std::move(text).finish();
}

TEST(IncomingText, ConvertsAsTheEncodingSays) {
    struct Case {
        Encoding encoding;
        std::string bytes;
        std::string text;
    };
    // E2 82 is an unfinished but valid prefix, so it becomes one U+FFFD even with A after it. C0
    // never starts a sequence, ED may not take A0, and F4 may not take 90, so in those cases each
    // byte becomes its own U+FFFD.
    const std::vector<Case> cases{
        {Encoding::utf8, "plain ASCII text, longer than a word", "plain ASCII text, longer than a word"},
        {Encoding::utf8, "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        // Each maximal valid prefix, or lone byte, of an ill-formed sequence is one U+FFFD.
        {Encoding::utf8, "a\xFF" "b", "a" + fffd + "b"},
        {Encoding::utf8, "\xE2\x82", fffd},
        {Encoding::utf8, "\xE2\x82" "A", fffd + "A"},
        {Encoding::utf8, "\xF0\x9F\x98", fffd},
        {Encoding::utf8, "\xC0\xAF", fffd + fffd},
        {Encoding::utf8, "\xED\xA0\x80", fffd + fffd + fffd},
        {Encoding::utf8, "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
        {Encoding::latin1, "caf\xE9 \xFF", "caf\xC3\xA9 \xC3\xBF"},
        {Encoding::latin1, "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(whole(c.encoding, c.bytes), c.text) << ::testing::PrintToString(c.bytes);
    }
}

// However a text is cut into pieces, even inside a sequence, it converts as it would whole.
TEST(IncomingText, PiecesConvertAsTheWhole) {
    const std::string alphabet[] = {"a", " ", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xFF", "\xE2\x82",
                                    "\xF0\x9F", "\xC0", "\xED\xA0\x80", "\x80"};
    std::mt19937 random(75);
    for (int round = 0; round < 2000; ++round) {
        std::string bytes;
        const int parts = static_cast<int>(random() % 40);
        for (int i = 0; i < parts; ++i) bytes += alphabet[random() % std::size(alphabet)];
        for (const auto encoding : {Encoding::utf8, Encoding::latin1}) {
            IncomingText text(encoding, 1 << 20);
            std::size_t at = 0;
            while (at < bytes.size()) {
                // Slices of 0 to 4 bytes, cut anywhere including mid-sequence; a 0 makes an empty
                // append, which must change nothing.
                const std::size_t size = std::min<std::size_t>(random() % 5, bytes.size() - at);
                text.append(std::string_view(bytes).substr(at, size));
                at += size;
            }
            EXPECT_EQ(std::move(text).finish(), whole(encoding, bytes)) << ::testing::PrintToString(bytes);
        }
    }
}

// The bound is on the converted text: it ends as soon as the text would outgrow it.
TEST(IncomingText, BoundedByWhatTheTextBecomes) {
    // 50 E9 bytes become 50 two-byte sequences, exactly 100 bytes, which fits a bound of 100; 51
    // would need 102.
    EXPECT_EQ(whole(Encoding::latin1, std::string(50, '\xE9'), 100), [] {
        std::string text;
        for (int i = 0; i < 50; ++i) text += "\xC3\xA9";
        return text;
    }());
    EXPECT_EQ(whole(Encoding::latin1, std::string(51, '\xE9'), 100), std::nullopt);
    // Each FF becomes 3 bytes: 34 of them need 102 and fail, while 33 need 99 and fit.
    EXPECT_EQ(whole(Encoding::utf8, std::string(34, '\xFF'), 100), std::nullopt);
    EXPECT_EQ(whole(Encoding::utf8, std::string(33, '\xFF'), 100)->size(), 99u);

    IncomingText text(Encoding::utf8, 100);
    // 90 bytes fit. Ten more FF would reach 120, so that append fails and the text is dropped;
    // after that, appends are refused and finish gives nullopt.
    EXPECT_TRUE(text.append(std::string(30, '\xFF')));
    EXPECT_FALSE(text.append(std::string(10, '\xFF')));
    EXPECT_TRUE(text.tooLarge());
    EXPECT_EQ(text.size(), 0u);
    EXPECT_FALSE(text.append("a"));
    EXPECT_EQ(std::move(text).finish(), std::nullopt);

    // A sequence cut short at the end counts once it is settled.
    IncomingText cut(Encoding::utf8, 3);
    // The pending E2 is not counted yet, so ab's 2 bytes pass a bound of 3; finish settles it as 3
    // more bytes, 5 in all, which exceeds the bound.
    EXPECT_TRUE(cut.append("ab\xE2"));
    EXPECT_EQ(std::move(cut).finish(), std::nullopt);
}

}  // namespace
}  // namespace vx::pasteboard
