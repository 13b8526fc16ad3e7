/*
 * Checks that vx::graphemeCount counts user-perceived characters rather than bytes or code points,
 * for UTF-8 and UTF-16 input. A table covers combining marks, Hangul jamo, CRLF, emoji modifiers
 * and joiners, flags, tag sequences, keycaps and invalid bytes. A last test runs the count on
 * several threads at once to show that calls do not interfere with one another.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Util/Extensions/GraphemeCount.hpp"

namespace {
struct CountCase {
    const char* name;
    std::string utf8;
    std::size_t characters;
};
}  // namespace

TEST(GraphemeCount, Table) {
    // Regional indicators pair up from the start, so three of them give one flag plus a lone
    // indicator, 2 in all. "a\r\nb" is 3 because CRLF is one character, and an invalid byte counts
    // as a character of its own.
    const std::vector<CountCase> cases = {
        {"empty", "", 0},
        {"ascii word", "hello", 5},
        {"precomposed accent", "caf\u00e9s", 5},
        {"combining acute", "cafe\u0301s", 5},
        {"several combining marks on one base", "a\u0301\u0323\u0308", 1},
        {"hangul jamo syllable", "\u1100\u1161\u11a8", 1},
        {"crlf is one", "a\r\nb", 3},
        {"outside the basic plane", "\U0001D11E\U0001F600", 2},
        {"emoji with skin tone", "\U0001F44D\U0001F3FD", 1},
        {"zwj family", "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466", 1},
        {"two flags", "\U0001F1E9\U0001F1EA\U0001F1EF\U0001F1F5", 2},
        {"three regional indicators", "\U0001F1E9\U0001F1EA\U0001F1EF", 2},
        {"tag sequence flag", "\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F", 1},
        {"keycap", "1\uFE0F\u20E3", 1},
        {"mixed", "Hi \U0001F44B\U0001F3FB e\u0301!", 7},
        {"invalid utf-8 byte", "a\xff" "b", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vx::graphemeCount(c.utf8), c.characters);
    }
}

TEST(GraphemeCount, Utf16) {
    EXPECT_EQ(vx::graphemeCount(std::u16string_view(u"")), 0u);
    // "e" with a combining acute, one flag and one emoji: three characters from five UTF-16 code
    // units and surrogate pairs.
    EXPECT_EQ(vx::graphemeCount(std::u16string_view(u"e\u0301\U0001F1E9\U0001F1EA\U0001F600")), 3u);
    // A lone surrogate is still one character.
    const char16_t lone[] = {u'a', char16_t(0xD800), u'b'};
    EXPECT_EQ(vx::graphemeCount(std::u16string_view(lone, 3)), 3u);
}

TEST(GraphemeCount, SeveralThreadsCountAtOnce) {
    std::vector<std::thread> threads;
    // Each thread writes only its own slot, so the vector needs no lock.
    std::vector<std::size_t> results(4);
    for (std::size_t t = 0; t < results.size(); ++t) {
        threads.emplace_back([&results, t] {
            std::size_t total = 0;
            for (int i = 0; i < 200; ++i) {
                total += vx::graphemeCount("cafe\u0301 \U0001F468\u200D\U0001F469\u200D\U0001F467");
            }
            results[t] = total;
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (std::size_t total : results) {
        // The text counts 6: "c", "a", "f", "e" with its accent, the space and the joined family;
        // 200 rounds give 1200 per thread.
        EXPECT_EQ(total, 200u * 6u);
    }
}
