/*
 * Calls each formatter directly on strings that are already described, so layout rules are checked
 * apart from describing. Each table row pairs a formatter with a lambda that calls one of its four
 * format methods, plus the exact expected text. Separate tests cover the indentText helper and the
 * mapping from a PrettyFormatter choice to its concrete formatter.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Tavrel/PrettyFormatter.hpp"

namespace {

using vx::LimitedMultilineFormatter;
using vx::MultilineFormatter;
using vx::PrettyFormatter;
using vx::PrettyFormatterProtocol;
using vx::SinglelineFormatter;
using Pairs = PrettyFormatterProtocol::Pairs;
using Elements = PrettyFormatterProtocol::Elements;

struct Case {
    const char* name;
    std::shared_ptr<const PrettyFormatterProtocol> formatter;
    std::function<std::string(const PrettyFormatterProtocol&)> operation;
    std::string expected;
};

// Each helper captures its arguments by value, so the lambda stays valid after the table's
// temporary lists are gone.
std::function<std::string(const PrettyFormatterProtocol&)> collection(std::vector<std::string> items) {
    return [items](const PrettyFormatterProtocol& f) { return f.formatCollection(items); };
}
std::function<std::string(const PrettyFormatterProtocol&)> dictionary(Pairs pairs) {
    return [pairs](const PrettyFormatterProtocol& f) { return f.formatDictionary(pairs); };
}
std::function<std::string(const PrettyFormatterProtocol&)> tuple(Elements elements) {
    return [elements](const PrettyFormatterProtocol& f) { return f.formatTuple(elements); };
}
std::function<std::string(const PrettyFormatterProtocol&)> object(std::string type, Pairs fields) {
    return [type, fields](const PrettyFormatterProtocol& f) { return f.formatObject(type, fields); };
}

TEST(PrettyFormatter, LaysOutEntries) {
    auto single = std::make_shared<SinglelineFormatter>();
    auto multi4 = std::make_shared<MultilineFormatter>(4);
    auto multi2 = std::make_shared<MultilineFormatter>(2);
    auto multi0 = std::make_shared<MultilineFormatter>(0);
    auto limited2 = std::make_shared<LimitedMultilineFormatter>(2, 2);
    auto limited0 = std::make_shared<LimitedMultilineFormatter>(2, 0);
    // Built with negative indent and length; the final checks read both back as zero.
    auto negative = std::make_shared<LimitedMultilineFormatter>(-3, -1);
    auto negativeMulti = std::make_shared<MultilineFormatter>(-5);
    // Already laid out with a four-space indent. Putting it inside a collection shifts each of its
    // lines by another four spaces, as the first case expects.
    std::string point4 = multi4->formatObject("Point", {{"x", "1"}, {"y", "2"}});
    std::vector<std::string> five{"1", "2", "3", "4", "5"};

    // Multi-line containers with no entries still print two line breaks, and a one-field object
    // stays on one line. The limited formatter cuts collections, dictionaries and tuples, never an
    // object's fields. Dictionaries sort whole entry texts before cutting, and a composed and a
    // decomposed accented key rank alike, after f. Empty lines inside an element are dropped, so
    // an element made only of line breaks leaves just its comma.
    std::vector<Case> cases{
        {"example multi", multi4, collection({point4}), "[\n    Point(\n        x: 1,\n        y: 2\n    )\n]"},
        {"example single", single, collection({single->formatObject("Point", {{"x", "1"}, {"y", "2"}})}),
         "[Point(x: 1, y: 2)]"},
        {"empty collection single", single, collection({}), "[]"},
        {"empty collection multi", multi4, collection({}), "[\n\n]"},
        {"empty dictionary multi", multi4, dictionary({}), "[\n\n]"},
        {"empty tuple multi", multi4, tuple({}), "(\n\n)"},
        {"object without fields single", single, object("Type", {}), "Type()"},
        {"object without fields multi", multi4, object("Type", {}), "Type(\n\n)"},
        {"one-field object multi", multi4, object("Wrapper", {{"count", "7"}}), "Wrapper(count: 7)"},
        {"one-field object limited", limited0, object("Wrapper", {{"count", "7"}}), "Wrapper(count: 7)"},
        {"objects show every field when limited", limited0, object("P", {{"a", "1"}, {"b", "2"}, {"c", "3"}}),
         "P(\n  a: 1,\n  b: 2,\n  c: 3\n)"},
        {"dictionary sorts whole entries", single, dictionary({{"1", "a"}, {"2", "b"}, {"10", "c"}}),
         "[10: c, 1: a, 2: b]"},
        {"blank sorts before the quote", single, dictionary({{"\"a\"", "1"}, {"\"a b\"", "2"}}),
         "[\"a b\": 2, \"a\": 1]"},
        {"composed and decomposed sort alike, after f", single,
         dictionary({{"\"\u00e9\"", "1"}, {"\"f\"", "2"}, {"\"e\u0301\"", "3"}}),
         "[\"f\": 2, \"\u00e9\": 1, \"e\u0301\": 3]"},
        {"dictionary multi", multi2, dictionary({{"\"b\"", "2"}, {"\"a\"", "1"}}), "[\n  \"a\": 1,\n  \"b\": 2\n]"},
        {"limited keeps the first entries", limited2, collection(five), "[\n  1,\n  2\n]"},
        {"limited zero", limited0, collection(five), "[\n\n]"},
        {"limited dictionary after sorting", limited2, dictionary({{"c", "3"}, {"b", "2"}, {"a", "1"}}),
         "[\n  a: 1,\n  b: 2\n]"},
        {"limited tuple", limited2, tuple({{std::nullopt, "1"}, {std::nullopt, "2"}, {std::nullopt, "3"}}),
         "(\n  1,\n  2\n)"},
        {"tuple labels single", single, tuple({{"x", "1"}, {std::nullopt, "2"}, {"", "3"}}), "(x: 1, 2, : 3)"},
        {"tuple labels multi", multi2, tuple({{"x", "1"}, {std::nullopt, "2"}}), "(\n  x: 1,\n  2\n)"},
        {"multi-line text loses empty lines", multi2, collection({"\"a\n\nb\n\""}), "[\n  \"a\n  b\n  \"\n]"},
        {"element made only of line breaks", multi2, collection({"\n\n", "1"}), "[\n  ,\n  1\n]"},
        {"indent zero", multi0, collection({"1", "2"}), "[\n1,\n2\n]"},
        {"negative sizes count as zero", negative, collection({"1", "2"}), "[\n\n]"},
        {"negative indent", negativeMulti, tuple({{std::nullopt, "1"}, {std::nullopt, "2"}}), "(\n1,\n2\n)"},
        {"one-field object spanning lines in a collection", multi2,
         collection({multi2->formatObject("Wrapper", {{"points", multi2->formatCollection({"1", "2"})}}), "3"}),
         "[\n  Wrapper(points: [\n    1,\n    2\n  ]),\n  3\n]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.operation(*c.formatter), c.expected) << c.name;
    }
    EXPECT_EQ(negative->indentSize(), 0);
    EXPECT_EQ(negative->maxLength(), 0);
}

TEST(PrettyFormatter, IndentText) {
    struct Row {
        std::string text;
        std::ptrdiff_t size;
        std::string expected;
    };
    // indentText puts size spaces before each non-empty line and drops empty lines, including a
    // trailing break. For example, "\na\n\nb\n" with size 1 gives " a\n b". Zero and negative
    // sizes add nothing.
    std::vector<Row> rows{
        {"", 2, ""},         {"\n\n", 2, ""},          {"a", 2, "  a"},        {"\na\n\nb\n", 1, " a\n b"},
        {"a\nb", 0, "a\nb"}, {"a\nb", -4, "a\nb"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(vx::indentText(row.text, row.size), row.expected) << row.text;
    }
}

TEST(PrettyFormatter, ChoiceMakesTheMatchingFormatter) {
    auto multi = PrettyFormatter::multiline(3).makeFormatter();
    auto limited = PrettyFormatter::limitedMultiline(1, 1).makeFormatter();
    auto single = PrettyFormatter::singleline().makeFormatter();
    ASSERT_NE(dynamic_cast<const MultilineFormatter*>(multi.get()), nullptr);
    EXPECT_EQ(dynamic_cast<const MultilineFormatter*>(multi.get())->indentSize(), 3);
    ASSERT_NE(dynamic_cast<const LimitedMultilineFormatter*>(limited.get()), nullptr);
    EXPECT_EQ(dynamic_cast<const LimitedMultilineFormatter*>(limited.get())->maxLength(), 1);
    EXPECT_NE(dynamic_cast<const SinglelineFormatter*>(single.get()), nullptr);
    // Each makeFormatter call returns a new object, even for an equal choice.
    EXPECT_NE(PrettyFormatter::multiline(3).makeFormatter(), multi);
}

}  // namespace
