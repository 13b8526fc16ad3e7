/*
 * Checks the text dump and the diff of reflected values. dump renders scalars, optionals,
 * containers, tuples, reflected structs, enums and payload enums as indented multi-line text. diff
 * marks the lines that differ with - and +, and returns nothing when the values are equal. Every
 * call passes textByLength, so strings show only by their length. The tests are tables of value,
 * indent and expected text.
 */
#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <list>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "dump/Dump.hpp"
#include "reflection/Reflect.hpp"

namespace {

using vx::reflection::AnyValue;
using vx::reflection::EnumCase;

// Texts show by their length here, as a logging caller would show them.
std::optional<std::string> textByLength(const AnyValue& value) {
    // Only std::string values are replaced; returning nullopt for any other type leaves them to
    // the dumper's own formatting.
    if (const auto* text = value.as<std::string>()) return "text of length " + std::to_string(text->size());
    return std::nullopt;
}

// indent shifts every line of the output right by that many spaces, as the indent-2 rows show.
std::string dumped(const AnyValue& value, int indent = 0) { return vx::dump::dump(value, indent, textByLength); }
std::optional<std::string> diffed(const AnyValue& before, const AnyValue& after) {
    return vx::dump::diff(before, after, textByLength);
}

// VX_REFLECT lists the members that the dump shows, named and in that order, so Point shows as
// Point(x: ..., y: ...).
struct Point {
    int x;
    int y;
    bool operator==(const Point&) const = default;
    VX_REFLECT(Point, x, y)
};

// A reflected struct with no members dumps as Nothing(), with no inner lines.
struct Nothing {
    VX_REFLECT(Nothing)
};

// The three nested structs check that indentation grows by two spaces at each level, down to the
// string.
struct Inner {
    std::string secret;
    VX_REFLECT(Inner, secret)
};
struct Middle {
    Inner inner;
    VX_REFLECT(Middle, inner)
};
struct Outer {
    Middle middle;
    VX_REFLECT(Outer, middle)
};

enum class Direction { north, south };
VX_REFLECT_ENUM(Direction, north, south)

// A payload enumeration: none, one value, or two.
struct Action {
    std::variant<std::monostate, int, std::pair<int, std::string>> value;
    // reflectCase names the case and its payload: a case with no payload dumps as a bare
    // Action.reset, and one with a payload opens a parenthesised block.
    EnumCase reflectCase() const {
        if (const int* n = std::get_if<int>(&value)) return EnumCase{"set", {{"value", *n}}};
        if (const auto* p = std::get_if<std::pair<int, std::string>>(&value)) {
            // A nullopt label shows that value without a name, as in the unlabelled text of length
            // 2 line expected below.
            return EnumCase{"rename", {{"id", p->first}, {std::nullopt, p->second}}};
        }
        return EnumCase{"reset", {}};
    }
    bool operator==(const Action&) const = default;
};

// Its own dump description wins over its structure.
struct Described {
    int hidden;
    // The rows expect this string in place of the Described(hidden: ...) form.
    std::string customDumpDescription() const { return "Described!"; }
    VX_REFLECT(Described, hidden)
};

struct Link {
    std::string name;
    std::shared_ptr<Link> next;
    // VX_REFLECT_CLASS is used for a type reached through shared_ptr. When the dump reaches an
    // object it is already showing, it prints Link(<cycle>) and goes no deeper.
    VX_REFLECT_CLASS(Link, name, next)
};

TEST(Dump, EveryKindOfValue) {
    const auto a = std::make_shared<Link>(Link{"a", nullptr});
    const auto b = std::make_shared<Link>(Link{"b", a});
    a->next = b;  // a two-object cycle
    struct Row {
        AnyValue value;
        int indent;
        std::string text;
    };
    const std::vector<Row> rows{
        {42, 0, "42"},
        {-1.5, 0, "-1.5"},
        {true, 0, "true"},
        {std::string("hello"), 0, "text of length 5"},
        {std::optional<int>(), 0, "nil"},
        {std::optional<int>(7), 0, "7"},
        {std::vector<int>{}, 0, "[]"},
        {std::vector<int>{1, 2}, 0, "[\n  [0]: 1,\n  [1]: 2\n]"},
        {std::set<int>{3, 1}, 0, "[\n  1,\n  3\n]"},
        {std::unordered_set<int>{3}, 0, "[\n  3\n]"},
        {std::array<int, 1>{9}, 0, "[\n  [0]: 9\n]"},
        {std::deque<int>{8}, 0, "[\n  [0]: 8\n]"},
        {std::list<int>{7}, 0, "[\n  [0]: 7\n]"},
        {std::unordered_map<std::string, int>{{"k", 1}}, 0, "[\n  text of length 1: 1\n]"},
        {std::tuple<int, std::string, bool>{1, "ab", false}, 0, "(\n  1,\n  text of length 2,\n  false\n)"},
        {std::shared_ptr<Point>(), 0, "nil"},
        {std::make_shared<Point>(Point{3, 4}), 2, "  Point(\n    x: 3,\n    y: 4\n  )"},
        {std::map<int, bool>{}, 0, "[:]"},
        {std::map<int, bool>{{2, true}, {1, false}}, 0, "[\n  1: false,\n  2: true\n]"},
        {std::make_pair(1, 2), 0, "(\n  1,\n  2\n)"},
        {std::tuple<>(), 0, "()"},
        {Point{1, 2}, 0, "Point(\n  x: 1,\n  y: 2\n)"},
        {Point{1, 2}, 2, "  Point(\n    x: 1,\n    y: 2\n  )"},
        {Nothing{}, 0, "Nothing()"},
        {Direction::south, 0, "Direction.south"},
        {Direction::north, 2, "  Direction.north"},
        {Action{}, 0, "Action.reset"},
        {Action{5}, 0, "Action.set(\n  5\n)"},
        {Action{std::make_pair(3, std::string("ab"))}, 0, "Action.rename(\n  id: 3,\n  text of length 2\n)"},
        {Described{1}, 0, "Described!"},
        {Outer{{{"abc"}}}, 0, "Outer(\n  middle: Middle(\n    inner: Inner(\n      secret: text of length 3\n    )\n  )\n)"},
        {std::vector<std::vector<int>>{{}, {4}}, 2, "  [\n    [0]: [],\n    [1]: [\n      [0]: 4\n    ]\n  ]"},
        {a, 0,
         "Link(\n  name: text of length 1,\n  next: Link(\n    name: text of length 1,\n    next: Link(<cycle>)\n  )\n)"},
    };
    // Streaming row.text names the failing row in the failure message.
    for (const Row& row : rows) EXPECT_EQ(dumped(row.value, row.indent), row.text) << row.text;
    // Breaking the cycle lets a and b be freed at the end of the test; otherwise each would keep
    // the other alive.
    a->next = nullptr;

    // Without a hook a text shows as its debug description.
    EXPECT_EQ(vx::dump::dump(std::string("hi")), "\"hi\"");
}

TEST(Diff, WhatChangedBetweenTwoValues) {
    struct Row {
        AnyValue before, after;
        std::optional<std::string> diff;
    };
    // Unchanged lines keep two spaces of lead-in, removed lines start with '- ' and added ones
    // with '+ '. A changed leaf shows both versions, with the surrounding structure kept as
    // context. When the enum case itself changes, as Action set to reset, the whole before value
    // is listed as removed and the after value as added.
    const std::vector<Row> rows{
        {Point{1, 2}, Point{1, 2}, std::nullopt},
        {std::vector<int>{1, 2}, std::vector<int>{1, 2}, std::nullopt},
        {Point{1, 2}, Point{1, 3}, "  Point(\n    x: 1,\n-   y: 2\n+   y: 3\n  )"},
        // Same length: still a change, though both show alike.
        {Inner{"abc"}, Inner{"xyz"},
         "  Inner(\n-   secret: text of length 3\n+   secret: text of length 3\n  )"},
        {std::vector<int>{1}, std::vector<int>{1, 2}, "  [\n    [0]: 1,\n+   [1]: 2\n  ]"},
        {std::vector<int>{1, 2}, std::vector<int>{1}, "  [\n    [0]: 1\n-   [1]: 2\n  ]"},
        {std::vector<int>{1, 2}, std::vector<int>{1, 5}, "  [\n    [0]: 1,\n-   [1]: 2\n+   [1]: 5\n  ]"},
        {std::map<int, int>{{1, 1}}, std::map<int, int>{{1, 1}, {2, 2}}, "  [\n    1: 1,\n+   2: 2\n  ]"},
        {std::map<int, int>{{1, 1}, {2, 2}}, std::map<int, int>{{1, 1}, {2, 3}}, "  [\n    1: 1,\n-   2: 2\n+   2: 3\n  ]"},
        {std::map<std::string, int>{{"ab", 1}}, std::map<std::string, int>{{"cd", 1}},
         "  [\n-   text of length 2: 1\n+   text of length 2: 1\n  ]"},
        {std::set<int>{1, 2}, std::set<int>{1, 3}, "  [\n    1,\n-   2\n+   3\n  ]"},
        {Direction::north, Direction::south, "- Direction.north\n+ Direction.south"},
        {Action{1}, Action{2}, "  Action.set(\n-   1\n+   2\n  )"},
        {Action{1}, Action{}, "- Action.set(\n-   1\n- )\n+ Action.reset"},
        {42, 43, "- 42\n+ 43"},
        {Outer{{{"a"}}}, Outer{{{"b"}}},
         "  Outer(\n    middle: Middle(\n      inner: Inner(\n-       secret: text of length 1\n+       secret: text of length 1\n      )\n    )\n  )"},
        {std::optional<int>(), std::optional<int>(1), "- nil\n+ 1"},
    };
    // value_or shows (none) in the failure message for a row that expects no diff.
    for (const Row& row : rows) {
        EXPECT_EQ(diffed(row.before, row.after), row.diff) << row.diff.value_or("(none)");
    }
}

}  // namespace
