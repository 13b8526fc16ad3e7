/*
 * Exercises PrettyDescriber end to end. Rows of sample values are described in plain and debug
 * mode and compared with exact text. The rows cover single-line, multi-line and length-limited
 * formatters, several time zones and default locales, values that fail to describe, reference
 * cycles, very deep nesting and copies used from many threads. Every describer comes from the
 * describer helper, built from a formatter choice, an ICU zone ID and a fresh
 * DefaultMirrorProvider. Standard output is captured around each call: failures are reported there
 * as banners that reportFor rebuilds, and successful rows must print nothing.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <variant>
#include <vector>

#include <unicode/locid.h>
#include <unicode/timezone.h>

#include "SampleValues.hpp"
#include "Tavrel/PrettyDescriber.hpp"
#include "Util/Extensions/Redacting.hpp"
#include "dispatch/DispatchQueue.hpp"
#include "support/icu/ScopedDefaultLocale.hpp"
#include "reflection/Reflect.hpp"
#include "url/URL.hpp"

namespace {

using vx::AnyValue;
using vx::DisplayStyle;
using vx::Mirror;
using vx::PrettyDescriber;
using vx::PrettyFormatter;
using vx::reflection::EnumCase;
using vx::reflection::TupleValue;

using vx::tavrel_test::Opaque;
using vx::tavrel_test::Point;
using vx::tavrel_test::Wrapper;

// One string field. The "one text property" row shows that plain mode prints a one-field record as
// its field's value alone, here the quoted text.
struct Named {
    std::string text;
    VX_REFLECT(Named, text)
};
// Its single field is itself a record. The "one nested record" row expects the type name kept in
// plain mode as well, unlike Wrapper or Named, whose single field is a leaf.
struct Outer {
    Point point;
    VX_REFLECT(Outer, point)
};
// Single container field: plain mode shows only the list, and debug mode shows the record around
// it.
struct Numbers {
    std::vector<int> values;
    VX_REFLECT(Numbers, values)
};
// Has both description methods and a reflected field. The row expects description() in plain mode
// and debugDescription() in debug mode, and the reflected field is never shown.
struct Described {
    int hidden;
    std::string description() const { return "described"; }
    std::string debugDescription() const { return "debug-described"; }
    VX_REFLECT(Described, hidden)
};
// Has no reflection and no debugDescription, so the row expects "only" in both modes.
struct OnlyDescribed {
    std::string description() const { return "only"; }
};
// Generic record whose debug name lists its template argument, such as Box<string>. In
// Box<Box<int>>, plain mode unwraps the inner Box to 1 while the outer one keeps its name.
template <class T>
struct Box {
    T value;
    VX_REFLECT(Box, value)
};
// The Redacting password prints as [REDACTED] in both modes, while user prints normally.
struct Login {
    std::string user;
    vx::Redacting<std::string> password;
    VX_REFLECT(Login, user, password)
};
// Reflected through VX_REFLECT_CLASS and held by shared_ptr, so a Node can point at itself or at
// another Node. An empty next prints as nil, and the cycle test links these nodes into loops.
struct Node {
    std::string name;
    std::shared_ptr<Node> next;
    VX_REFLECT_CLASS(Node, name, next)
};
// Hand-built Mirror whose first child has no label. The row expects "-" in that label's place,
// while the labelled child keeps "b".
struct Unlabelled {
    Mirror customReflection() const {
        return Mirror{"Unlabelled", DisplayStyle::structure, {{std::nullopt, AnyValue(1)}, {"b", AnyValue(2)}}};
    }
};
// Its only child is the RedactedValue marker itself, which prints as [REDACTED] just like a
// Redacting field.
struct Hidden {
    Mirror customReflection() const {
        return Mirror{"Hidden", DisplayStyle::structure, {{"secret", AnyValue(PrettyDescriber::RedactedValue())}}};
    }
};

// Plain mode prints a case as ".north"; debug mode puts the type name in front.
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
    struct Moved {
        int dx;
        int dy;
    };
    struct Pair {
        std::pair<int, int> both;
    };
    // Each alternative becomes one enum case through reflectCase. The alternatives differ in how
    // many values they carry and in whether those values are labelled.
    std::variant<Rect, Circle, Moved, Pair> value;

    // Maps the active alternative to a case name plus its associated values. Labelled values print
    // as "width: 2". A case with one value drops its label (".circle(1.5)"), and a single
    // unlabelled pair prints its two members directly inside the case's parentheses (".pair(1,
    // 2)").
    EnumCase reflectCase() const {
        if (const auto* r = std::get_if<Rect>(&value)) {
            return EnumCase{"rect", {{"width", r->width}, {"height", r->height}}};
        }
        if (const auto* c = std::get_if<Circle>(&value)) {
            return EnumCase{"circle", {{"radius", c->radius}}};
        }
        if (const auto* m = std::get_if<Moved>(&value)) {
            return EnumCase{"moved", {{std::nullopt, m->dx}, {std::nullopt, m->dy}}};
        }
        // Reached only when none of the three checks above matched, which leaves Pair as the one
        // remaining alternative.
        return EnumCase{"pair", {{std::nullopt, std::get<Pair>(value).both}}};
    }
};

// A dictionary whose entry reflects with only one child.
struct BrokenDictionary {
    // Declares the dictionary style but gives a Box<int> child instead of a key and a value.
    // Key/value extraction fails on it, and the error test expects that failure reported as
    // "Extract key or value is failed" and shown as the unknown-error marker.
    Mirror customReflection() const {
        return Mirror{"BrokenDictionary", DisplayStyle::dictionary, {{std::nullopt, AnyValue(Box<int>{1})}}};
    }
};
// Puts two failing fields before a normal one. This lets the error test check that each failure is
// replaced where it occurs and that count is still described afterwards.
struct Holder {
    BrokenDictionary entries;
    Opaque kind;
    int count;
    VX_REFLECT(Holder, entries, kind, count)
};

// A list holding the next level as its one element; the tests take it apart level by level,
// since destroying a very deep value recursively would overflow the stack.
struct NestedList {
    std::shared_ptr<NestedList> inner;
    // Reports itself as a collection whose only element is inner, or as an empty collection when
    // inner is null. A chain of N levels therefore describes like N nested brackets.
    Mirror customReflection() const {
        Mirror mirror{"NestedList", DisplayStyle::collection, {}};
        if (inner) {
            mirror.children.push_back({std::nullopt, AnyValue(inner)});
        }
        return mirror;
    }
};

// Takes ownership of the zone that ICU allocates, so the shared_ptr deletes it once the last
// describer using it is gone.
std::shared_ptr<const icu::TimeZone> zone(const char* id) {
    return std::shared_ptr<const icu::TimeZone>(icu::TimeZone::createTimeZone(id));
}

// The zone decides how time points are shown and defaults to UTC.
PrettyDescriber describer(const PrettyFormatter& formatter, const char* zoneId = "UTC") {
    return vx::makeDescriber(formatter, zone(zoneId), std::make_shared<vx::DefaultMirrorProvider>());
}

// Rebuilds the exact stdout banner for one error. The layout is a blank line, a 57-dash rule, the
// title, another rule, the error text, a request to report it with a fixed address, a closing rule
// and two newlines.
std::string reportFor(const std::string& errorDescription) {
    std::string line(57, '-');
    return "\n" + line + "\nFatal error in Tavrel.\n" + line + "\n" + errorDescription +
           "\nPlease report issue from below:\nhttps://vorta.example/tavrel/issues\n" + line + "\n\n";
}

struct Row {
    const char* name;
    AnyValue value;
    std::string plain;
    std::string debug;
};

// Describes each row in both modes inside one stdout capture. The last check requires that nothing
// was printed, so a row that quietly falls back to an error marker still fails.
void expectRows(const PrettyDescriber& printer, const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(printer.describeValue(row.value, false), row.plain) << row.name;
        EXPECT_EQ(printer.describeValue(row.value, true), row.debug) << row.name;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << row.name;
    }
}

TEST(PrettyDescriber, SinglelineExamplesAndEdgeCases) {
    // Both maps hold the same entries, and both rows expect the same sorted text, so the unordered
    // map's hash order never shows.
    std::map<std::string, int> ordered{{"b", 2}, {"a", 1}};
    std::unordered_map<std::string, int> unordered{{"b", 2}, {"a", 1}};
    // Optionals unwrap in plain mode but show Optional(...) in debug mode, and text is quoted
    // without escaping its quote, newline or backslash. "set by text" expects [10, 9] because
    // elements are ordered by their described text, where "10" precedes "9". In "tuple labels", a
    // ".5" label is left out like a missing one, while an empty label still prints ": ".
    std::vector<Row> rows{
        {"number", 42, "42", "42"},
        {"boolean", true, "true", "true"},
        {"floating", 1.0, "1.0", "1.0"},
        {"empty optional", std::optional<int>(), "nil", "nil"},
        {"present optional", std::optional<int>(5), "5", "Optional(5)"},
        {"nested optionals", std::optional<std::optional<int>>(1), "1", "Optional(Optional(1))"},
        {"nested empty optional", std::optional<std::optional<int>>(std::optional<int>()), "nil", "Optional(nil)"},
        {"array", std::vector<int>{3, 1, 2}, "[3, 1, 2]", "[3, 1, 2]"},
        {"set", std::set<int>{3, 1, 2}, "[1, 2, 3]", "Set([1, 2, 3])"},
        {"set by text", std::set<int>{9, 10}, "[10, 9]", "Set([10, 9])"},
        {"set of texts", std::set<std::string>{"b", "a"}, "[\"a\", \"b\"]", "Set([\"a\", \"b\"])"},
        {"map", ordered, "[\"a\": 1, \"b\": 2]", "[\"a\": 1, \"b\": 2]"},
        {"unordered map", unordered, "[\"a\": 1, \"b\": 2]", "[\"a\": 1, \"b\": 2]"},
        {"record", Point{1, 2}, "Point(x: 1, y: 2)", "Point(x: 1, y: 2)"},
        {"one-property record", Wrapper{7}, "7", "Wrapper(count: 7)"},
        {"one text property", Named{"hi"}, "\"hi\"", "Named(text: \"hi\")"},
        {"one nested record", Outer{{1, 2}}, "Outer(point: Point(x: 1, y: 2))", "Outer(point: Point(x: 1, y: 2))"},
        {"one container property", Numbers{{1, 2}}, "[1, 2]", "Numbers(values: [1, 2])"},
        {"tuple", std::tuple<int, int>{1, 2}, "(1, 2)", "(1, 2)"},
        {"labelled tuple", TupleValue{{{"x", 1}, {"y", 2}}}, "(x: 1, y: 2)", "(x: 1, y: 2)"},
        {"tuple labels", TupleValue{{{".5", 1}, {"", 2}, {std::nullopt, 3}}}, "(1, : 2, 3)", "(1, : 2, 3)"},
        {"case", Direction::north, ".north", "Direction.north"},
        {"case with values", Shape{Shape::Rect{2, 3}}, ".rect(width: 2, height: 3)",
         "Shape.rect(width: 2, height: 3)"},
        {"case with one value", Shape{Shape::Circle{1.5}}, ".circle(1.5)", "Shape.circle(1.5)"},
        {"case with two values", Shape{Shape::Moved{1, -2}}, ".moved(1, -2)", "Shape.moved(1, -2)"},
        {"parenthesised value", Shape{Shape::Pair{{1, 2}}}, ".pair(1, 2)", "Shape.pair(1, 2)"},
        {"text", std::string("a\"b\nc\\"), "\"a\"b\nc\\\"", "\"a\"b\nc\\\""},
        {"own description", Described{1}, "described", "debug-described"},
        {"only a description", OnlyDescribed{}, "only", "only"},
        {"unlabelled child", Unlabelled{}, "Unlabelled(-: 1, b: 2)", "Unlabelled(-: 1, b: 2)"},
        {"hidden property", Hidden{}, "Hidden(secret: [REDACTED])", "Hidden(secret: [REDACTED])"},
        {"marker", PrettyDescriber::RedactedValue(), "[REDACTED]", "[REDACTED]"},
        {"generic", Box<std::string>{"a"}, "\"a\"", "Box<string>(value: \"a\")"},
        {"nested generic", Box<Box<int>>{{1}}, "Box<Box<int>>(value: 1)", "Box<Box<int>>(value: Box<int>(value: 1))"},
        {"redacting field", Login{"ann", vx::Redacting<std::string>("hunter2")},
         "Login(user: \"ann\", password: [REDACTED])", "Login(user: \"ann\", password: [REDACTED])"},
        {"shared object", std::make_shared<Node>(Node{"a", nullptr}), "Node(name: \"a\", next: nil)",
         "Node(name: \"a\", next: nil)"},
        {"url", *vx::URL::fromString("https://example.com/a?b=1"), "https://example.com/a?b=1",
         "URL(\"https://example.com/a?b=1\")"},
    };
    expectRows(describer(PrettyFormatter::singleline()), rows);
}

TEST(PrettyDescriber, MultilineFormatters) {
    // Four-space indent, one extra level per depth. An empty container still spans two lines.
    // Dictionary entries are sorted by their whole text: "10: 3" comes before "1: 1" because '0'
    // sorts before ':'.
    std::vector<Row> multi{
        {"example", std::vector<Point>{{1, 2}}, "[\n    Point(\n        x: 1,\n        y: 2\n    )\n]",
         "[\n    Point(\n        x: 1,\n        y: 2\n    )\n]"},
        {"one-field object", Wrapper{7}, "7", "Wrapper(count: 7)"},
        {"dictionary", std::map<int, int>{{1, 1}, {2, 2}, {10, 3}}, "[\n    10: 3,\n    1: 1,\n    2: 2\n]",
         "[\n    10: 3,\n    1: 1,\n    2: 2\n]"},
        {"case with values", Shape{Shape::Rect{2, 3}}, ".rect(\n    width: 2,\n    height: 3\n)",
         "Shape.rect(\n    width: 2,\n    height: 3\n)"},
        {"nested optional", std::optional<std::vector<int>>(std::vector<int>{}), "[\n\n]", "Optional([\n\n])"},
        {"set", std::set<int>{1}, "[\n    1\n]", "Set([\n    1\n])"},
    };
    expectRows(describer(PrettyFormatter::multiline(4)), multi);

    // limitedMultiline(2, 2) indents by two and keeps only the first two elements. Collections and
    // tuples lose their tail, and the debug record row keeps the record's own field but cuts the
    // list inside it to two.
    std::vector<Row> limited{
        {"first two", std::vector<int>{1, 2, 3, 4, 5}, "[\n  1,\n  2\n]", "[\n  1,\n  2\n]"},
        {"record keeps every field", Box<std::vector<int>>{{1, 2, 3}}, "[1, 2, 3]",
         "Box<vector<int>>(value: [\n  1,\n  2\n])"},
        {"tuple", std::tuple<int, int, int>{1, 2, 3}, "(\n  1,\n  2\n)", "(\n  1,\n  2\n)"},
    };
    expectRows(describer(PrettyFormatter::limitedMultiline(2, 2)), limited);
}

TEST(PrettyDescriber, DatesInTheDescribersZoneWhateverTheLocale) {
    using namespace std::chrono;
    // A fixed UTC instant with nonzero minutes, so half-hour offsets change the minutes: 12:34:56
    // UTC becomes 18:04:56 at +05:30 and 09:04:56 at -03:30.
    system_clock::time_point instant = sys_days{year{2025} / March / 1} + hours{12} + minutes{34} + seconds{56};
    struct ZoneRow {
        const char* zone;
        std::string plain;
        std::string debug;
    };
    // Plain mode shows only the local wall-clock time. Debug mode wraps it in Date("...") with the
    // offset, written as Z for UTC.
    std::vector<ZoneRow> zones{
        {"UTC", "2025-03-01 12:34:56", "Date(\"2025-03-01 12:34:56 Z\")"},
        {"Europe/Berlin", "2025-03-01 13:34:56", "Date(\"2025-03-01 13:34:56 +01:00\")"},
        {"America/St_Johns", "2025-03-01 09:04:56", "Date(\"2025-03-01 09:04:56 -03:30\")"},
        {"Asia/Kolkata", "2025-03-01 18:04:56", "Date(\"2025-03-01 18:04:56 +05:30\")"},
    };
    // The text must not depend on ICU's default locale, so every zone is repeated under several
    // defaults. The scoped object restores the previous default after each iteration, and the
    // assert stops the test if the locale was not actually set.
    for (const char* locale : {"th_TH", "fa_IR", "ar_EG"}) {
        const vx::testing::ScopedDefaultLocale scoped(locale);
        ASSERT_STREQ(icu::Locale::getDefault().getName(), locale);
        for (const ZoneRow& row : zones) {
            // A new describer for each zone, because the zone is fixed when the describer is made.
            PrettyDescriber printer = describer(PrettyFormatter::singleline(), row.zone);
            EXPECT_EQ(printer.describeValue(instant, false), row.plain) << locale << " " << row.zone;
            EXPECT_EQ(printer.describeValue(instant, true), row.debug) << locale << " " << row.zone;
        }
    }
}

TEST(PrettyDescriber, ErrorsAreReportedAndReplacedInPlace) {
    PrettyDescriber printer = describer(PrettyFormatter::singleline());
    // Both modes must fail the same way. Each failing field turns into "<< unknown error >>" in
    // place, count still prints 3, and stdout gets exactly two banners in field order.
    for (bool debug : {false, true}) {
        testing::internal::CaptureStdout();
        std::string text = printer.describeValue(Holder{{}, {}, 3}, debug);
        std::string output = testing::internal::GetCapturedStdout();
        EXPECT_EQ(text, "Holder(entries: << unknown error >>, kind: << unknown error >>, count: 3)");
        EXPECT_EQ(output, reportFor("Extract key or value is failed:\n\u25bf BrokenDictionary\n  \u25bf Box<int>\n"
                                    "    - value: 1\n") +
                              reportFor("Unknown error:\n\u25bf Opaque.case\n  - case: 1\n"));
    }
    // description() is the short marker that replaces a value in the output; failedExtractKeyValue
    // shares the unknown-error marker. errorDescription() and localizedDescription() give the
    // title line followed by a dump of the value.
    EXPECT_EQ(vx::PrettyDescriberError::notSupported(1).description(), "<< not supported >>");
    EXPECT_EQ(vx::PrettyDescriberError::unknownError(1).description(), "<< unknown error >>");
    EXPECT_EQ(vx::PrettyDescriberError::failedExtractKeyValue(1).description(), "<< unknown error >>");
    EXPECT_EQ(vx::PrettyDescriberError::notSupported(std::string("a")).errorDescription(), "Not supported:\n- \"a\"\n");
    EXPECT_EQ(vx::PrettyDescriberError::unknownError(1).localizedDescription(), "Unknown error:\n- 1\n");
}

// Wraps inner in the given number of brackets on each side; for example, nested("x", 2) returns
// "[[x]]".
std::string nested(const std::string& inner, int levels) {
    return std::string(static_cast<std::size_t>(levels), '[') + inner + std::string(static_cast<std::size_t>(levels), ']');
}

// Finds each occurrence of the banner title, restarting one character after the previous match.
int countReports(const std::string& output) {
    int count = 0;
    for (std::size_t at = output.find("Fatal error in Tavrel."); at != std::string::npos;
         at = output.find("Fatal error in Tavrel.", at + 1)) {
        ++count;
    }
    return count;
}

struct CycleRow {
    const char* name;
    AnyValue value;
    std::string expected;
    std::string dump;  // the error's dump, which stops where describing stopped
};

// In both modes, the describe must end with exactly one banner, and row.dump must follow "Not
// supported:" in it. The failure message is cut to 500 characters because the deep dump is long.
void expectCycles(const PrettyDescriber& printer, const std::vector<CycleRow>& rows) {
    for (const CycleRow& row : rows) {
        for (bool debug : {false, true}) {
            testing::internal::CaptureStdout();
            std::string text = printer.describeValue(row.value, debug);
            std::string output = testing::internal::GetCapturedStdout();
            EXPECT_EQ(text, row.expected) << row.name << " debug " << debug;
            EXPECT_EQ(countReports(output), 1) << row.name;
            EXPECT_NE(output.find("Not supported:\n" + row.dump), std::string::npos) << row.name << output.substr(0, 500);
        }
    }
}

TEST(PrettyDescriber, CyclesAndDepthEnd) {
    // A node pointing at itself, then two nodes pointing at each other. Both cycles must end at
    // the repeated object with "<< not supported >>" instead of recursing.
    auto self = std::make_shared<Node>(Node{"self", nullptr});
    self->next = self;
    auto first = std::make_shared<Node>(Node{"first", nullptr});
    auto second = std::make_shared<Node>(Node{"second", first});
    first->next = second;
    // Builds a chain of 10000 levels: one before the loop and 9999 inside it. The expected text
    // stops after 256 brackets.
    auto deep = std::make_shared<NestedList>();
    for (int level = 1; level < 10000; ++level) {
        deep = std::make_shared<NestedList>(NestedList{deep});
    }
    {
        // The self and two-object dumps end in "\n\nPlease", which pins that nothing follows the
        // "..." where describing stopped. The deep dump is checked only at its first two levels.
        std::vector<CycleRow> rows{
            {"self", self, "Node(name: \"self\", next: << not supported >>)",
             "\u25bf Node\n  - name: \"self\"\n  - next: ...\n\nPlease"},
            {"two objects", first, "Node(name: \"first\", next: Node(name: \"second\", next: << not supported >>))",
             "\u25bf Node\n  - name: \"first\"\n  \u25bf next: Node\n    - name: \"second\"\n    - next: ...\n\nPlease"},
            {"deep", deep, nested("<< not supported >>", 256), "\u25bf NestedList\n  \u25bf NestedList\n"},
        };
        PrettyDescriber printer = describer(PrettyFormatter::singleline());
        expectCycles(printer, rows);

        // The same rows are described again on a DispatchQueue task with the same describer.
        // Waiting on the promise keeps printer and rows alive until that task finishes.
        vx::dispatch::DispatchQueue queue("printer.tests");
        std::promise<void> done;
        queue.async([&] {
            expectCycles(printer, rows);
            done.set_value();
        });
        done.get_future().wait();
    }

    // Once the block above has released the rows' copies, deep is the only owner. Moving inner out
    // before each node is freed destroys one level at a time instead of recursing.
    while (deep) {
        deep = std::move(deep->inner);
    }
    // Breaking both cycles lets the reference counts reach zero so the nodes are freed.
    self->next.reset();
    first->next.reset();
}

TEST(PrettyDescriber, ThreadsShareOneFormatter) {
    PrettyDescriber printer = describer(PrettyFormatter::multiline(2));
    std::map<std::string, std::vector<Point>> value{{"b", {{1, 2}}}, {"a", {{3, 4}, {5, 6}}}};
    // Computed once, on this thread, before any worker starts.
    std::string expected = printer.describeValue(value, true);
    std::vector<std::thread> threads;
    // One counter per thread, each written only by its own worker, so no lock is needed.
    std::vector<int> mismatches(8, 0);
    for (int index = 0; index < 8; ++index) {
        threads.emplace_back([&, index] {
            // Every worker describes through its own copy, and all copies must produce the text
            // computed above.
            PrettyDescriber copy = printer;
            for (int round = 0; round < 200; ++round) {
                if (copy.describeValue(value, true) != expected) {
                    ++mismatches[static_cast<std::size_t>(index)];
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches, std::vector<int>(8, 0));
}

}  // namespace
