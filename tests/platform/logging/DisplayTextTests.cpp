#include <gtest/gtest.h>

#include <string>

#include "logging/DisplayText.hpp"

namespace vx::logging {
namespace {

// Every kind of character that could forge a line or act on a terminal, and what is kept as it is.
TEST(DisplayText, ShowsWhatWouldActOnTheTerminalEscaped) {
    struct Case {
        std::string text, shown;
    };
    const Case cases[] = {
        {"plain text, \"quoted\" \\ %s", "plain text, \"quoted\" \\ %s"},
        {"line\nbreak\rtab\t", "line\\nbreak\\rtab\\t"},
        {"\x1b[31mred\x1b]0;title\x07", "\\x1b[31mred\\x1b]0;title\\x07"},
        {std::string("nul") + '\0' + "\b\x7f", "nul\\x00\\x08\\x7f"},
        {"c1 \xc2\x9b" "31m \xc2\x85", "c1 \\u009b31m \\u0085"},
        {"8-bit \x9b" "31m \xff\xc0\xed\xa0\x80", "8-bit \\x9b31m \\xff\\xc0\\xed\\xa0\\x80"},
        {"a\u202eb\u202a \u2066x\u2069", "a\\u202eb\\u202a \\u2066x\\u2069"},
        {"marks \u200e\u200f\u061c", "marks \\u200e\\u200f\\u061c"},
        {"separators \u2028\u2029", "separators \\u2028\\u2029"},
        {"caf\u00e9 \u2014 \u65e5\u672c \U0001F600 \u200b", "caf\u00e9 \u2014 \u65e5\u672c \U0001F600 \u200b"},
        {"cut short \xe2\x80", "cut short \\xe2\\x80"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(displayText(c.text), c.shown) << c.text;
        // Output of several lines on purpose keeps its line breaks, and nothing else.
        if (c.text.find('\n') == std::string::npos) {
            EXPECT_EQ(displayText(c.text + "\n" + c.text, true), c.shown + "\n" + c.shown) << c.text;
        }
    }
    EXPECT_EQ(displayText("a\r\nb\n", true), "a\\r\nb\n");
}

}  // namespace
}  // namespace vx::logging
