/*
 * Exercises the reflection library: type names, the Reflection built for records, containers,
 * tuples, enums and types with cases, the text renderings, redaction, and object identity through
 * shared_ptr. Types opt in with the VX_REFLECT macros, a reflectCase method that returns an
 * EnumCase, or a redacting method that names fields to hide. The table tests pair an AnyValue with
 * the display style, child labels or standard text it should give.
 */
#include <gtest/gtest.h>

#include <deque>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <variant>
#include <vector>

#include "reflection/Reflect.hpp"

namespace {

using vx::reflection::AnyValue;
using vx::reflection::DisplayStyle;
using vx::reflection::EnumCase;
using vx::reflection::Reflection;

struct Point {
    int x;
    int y;
    VX_REFLECT(Point, x, y)
};

template <class T>
struct Box {
    T value;
    VX_REFLECT(Box, value)
};

struct Empty {
    VX_REFLECT(Empty)
};

// The shared_ptr link lets two Nodes form a cycle, and VX_REFLECT_CLASS makes a Node reflect as
// classObject rather than structure.
struct Node {
    std::string name;
    std::shared_ptr<Node> next;
    VX_REFLECT_CLASS(Node, name, next)
};

enum class Direction { north, south };
VX_REFLECT_ENUM(Direction, north, south)

struct Shape {
    struct Rect {
        int width;
        int height;
    };
    struct Circle {
        double radius;
    };
    // Only one alternative is held; reflectCase names it and lists its fields with their values.
    std::variant<Rect, Circle> value;

    static Shape rect(int width, int height) { return Shape{Rect{width, height}}; }
    static Shape circle(double radius) { return Shape{Circle{radius}}; }

    EnumCase reflectCase() const {
        if (const Rect* r = std::get_if<Rect>(&value)) {
            return EnumCase{"rect", {{"width", r->width}, {"height", r->height}}};
        }
        // A circle with its single field renders without the label, as circle(1.5), while a rect
        // keeps its labels.
        return EnumCase{"circle", {{"radius", std::get<Circle>(value).radius}}};
    }
};

struct Secret {
    std::string user;
    std::string password;
    // Fields named here render as [REDACTED] in standard text, also inside containers.
    std::set<std::string> redacting() const { return {"password"}; }
    VX_REFLECT(Secret, user, password)
};

std::vector<std::string> labels(const Reflection& record) {
    std::vector<std::string> result;
    for (const auto& child : record.children) {
        result.push_back(child.label.value_or("<none>"));
    }
    return result;
}

TEST(TypeName, StripsNamespacesAndNamesArguments) {
    EXPECT_EQ(vx::reflection::typeName<Point>(), "Point");
    EXPECT_EQ(vx::reflection::typeName<Box<int>>(), "Box<int>");
    EXPECT_EQ(vx::reflection::typeName<Box<std::string>>(), "Box<string>");
    EXPECT_EQ(vx::reflection::typeName<Box<Box<Point>>>(), "Box<Box<Point>>");
    EXPECT_EQ(vx::reflection::typeName<Shape::Rect>(), "Rect");
    EXPECT_EQ(vx::reflection::typeName<std::vector<int>>(), "vector<int>");
}

TEST(Reflection, RecordsFollowTheirDeclaredFields) {
    Reflection point = AnyValue(Point{1, 2}).reflect();
    EXPECT_EQ(point.subjectType, "Point");
    EXPECT_EQ(point.displayStyle, DisplayStyle::structure);
    EXPECT_EQ(labels(point), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(point.children[1].value.description(), "2");
    EXPECT_EQ(AnyValue(Empty{}).reflect().children.size(), 0u);
    EXPECT_EQ(AnyValue(Node{"a", nullptr}).reflect().displayStyle, DisplayStyle::classObject);
}

TEST(Reflection, BuiltInStylesAndChildren) {
    struct Row {
        AnyValue value;
        std::optional<DisplayStyle> style;
        std::vector<std::string> labels;
    };
    // A style of nullopt goes with scalars and strings, which have no children; an empty optional
    // or null shared_ptr reflects as optional with none, and a non-null shared_ptr as its pointee.
    std::vector<Row> rows{
        {42, std::nullopt, {}},
        {3.5, std::nullopt, {}},
        {true, std::nullopt, {}},
        {std::string("a"), std::nullopt, {}},
        {std::optional<int>(), DisplayStyle::optional, {}},
        {std::optional<int>(5), DisplayStyle::optional, {"<none>"}},
        {std::vector<int>{1, 2}, DisplayStyle::collection, {"<none>", "<none>"}},
        {std::array<int, 1>{1}, DisplayStyle::collection, {"<none>"}},
        {std::deque<int>{1}, DisplayStyle::collection, {"<none>"}},
        {std::list<int>{1}, DisplayStyle::collection, {"<none>"}},
        {std::set<int>{1}, DisplayStyle::set, {"<none>"}},
        {std::unordered_set<int>{1}, DisplayStyle::set, {"<none>"}},
        {std::map<std::string, int>{{"a", 1}}, DisplayStyle::dictionary, {"<none>"}},
        {std::unordered_map<std::string, int>{{"a", 1}}, DisplayStyle::dictionary, {"<none>"}},
        {std::pair<int, int>{1, 2}, DisplayStyle::tuple, {".0", ".1"}},
        {std::tuple<int, std::string, bool>{1, "a", true}, DisplayStyle::tuple, {".0", ".1", ".2"}},
        {Direction::south, DisplayStyle::enumeration, {}},
        {Shape::rect(2, 3), DisplayStyle::enumeration, {"rect"}},
        {std::shared_ptr<Point>(), DisplayStyle::optional, {}},
        {std::make_shared<Point>(Point{1, 2}), DisplayStyle::structure, {"x", "y"}},
    };
    for (const Row& row : rows) {
        Reflection record = row.value.reflect();
        EXPECT_EQ(record.displayStyle, row.style) << record.subjectType;
        EXPECT_EQ(labels(record), row.labels) << record.subjectType;
    }
    // A map's child is an entry whose own reflection has two children, the key and then the value.
    Reflection entry = AnyValue(std::map<std::string, int>{{"a", 1}}).reflect().children[0].value.reflect();
    ASSERT_EQ(entry.children.size(), 2u);
    EXPECT_EQ(*entry.children[0].value.as<std::string>(), "a");
    EXPECT_EQ(*entry.children[1].value.as<int>(), 1);
}

TEST(Reflection, TextsAndStandardTexts) {
    struct Row {
        AnyValue value;
        std::string standard;
    };
    // Doubles keep a fraction or exponent (1.0, 1e+100), strings are quoted inside containers and
    // tuples but not at the top level, and an empty map renders as [:].
    std::vector<Row> rows{
        {42, "42"},
        {-7LL, "-7"},
        {1.0, "1.0"},
        {3.5, "3.5"},
        {0.1f, "0.1"},
        {1e100, "1e+100"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {false, "false"},
        {"text", "text"},
        {std::optional<int>(5), "5"},
        {std::optional<int>(), "nil"},
        {std::vector<int>{1, 2}, "[1, 2]"},
        {std::vector<int>{}, "[]"},
        {std::map<std::string, int>{{"a", 1}}, "[\"a\": 1]"},
        {std::map<std::string, int>{}, "[:]"},
        {std::vector<std::string>{"a"}, "[\"a\"]"},
        {Point{1, 2}, "Point(x: 1, y: 2)"},
        {Direction::north, "north"},
        {Shape::rect(2, 3), "rect(width: 2, height: 3)"},
        {Shape::circle(1.5), "circle(1.5)"},
        {std::pair<int, std::string>{1, "a"}, "(1, \"a\")"},
        {Secret{"ann", "hunter2"}, "Secret(user: \"ann\", password: [REDACTED])"},
        {std::vector<Secret>{{"ann", "hunter2"}}, "[Secret(user: \"ann\", password: [REDACTED])]"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.value.standardText(), row.standard);
    }
    EXPECT_EQ(AnyValue("a").debugDescription(), "\"a\"");
    // An empty optional and a record have no description, though both have a standard text.
    EXPECT_EQ(AnyValue(std::optional<int>()).description(), std::nullopt);
    EXPECT_EQ(AnyValue(Point{1, 2}).description(), std::nullopt);
    EXPECT_EQ(AnyValue(Secret{}).redactedNames(), (std::set<std::string>{"password"}));
    EXPECT_EQ(AnyValue(Point{}).redactedNames(), std::nullopt);
}

TEST(Reflection, SharedObjectsKeepTheirIdentityAndCyclesRenderFinitely) {
    auto first = std::make_shared<Node>(Node{"first", nullptr});
    auto second = std::make_shared<Node>(Node{"second", first});
    // first and second now point at each other, forming a cycle.
    first->next = second;
    AnyValue value(first);
    EXPECT_EQ(value.objectIdentity(), first.get());
    EXPECT_EQ(value.reflect().children[1].value.objectIdentity(), second.get());
    // The second visit to a node already being rendered shows as ..., which keeps the text finite.
    EXPECT_EQ(value.standardText(),
              "Node(name: \"first\", next: Node(name: \"second\", next: ...))");
    EXPECT_EQ(AnyValue(Point{}).objectIdentity(), nullptr);
    // Breaks the cycle so both nodes can be freed.
    first->next.reset();
}

TEST(Reflection, ChildrenShareTheParentsCopy) {
    std::vector<std::string> texts{"a"};
    AnyValue value(texts);
    Reflection record = value.reflect();
    const std::string* element = record.children[0].value.as<std::string>();
    ASSERT_NE(element, nullptr);
    // AnyValue holds its own copy of the vector, so the element is not the original's.
    EXPECT_NE(element, &texts[0]);
    // Reflecting again gives the same address, so children point into the AnyValue's copy rather
    // than copies of their own.
    EXPECT_EQ(element, value.reflect().children[0].value.as<std::string>());
}

}  // namespace
