/*
 * Tests that describing values with a RedactingMirrorProvider replaces the children a value names
 * in redacting() with [REDACTED], at any depth, in both plain and debug single-line forms. It also
 * tests that values without redacting() come out exactly as with the DefaultMirrorProvider. The
 * test types get their children either from VX_REFLECT or from a customReflection Mirror. The last
 * tests send described text through a LogOutputStream, checking that one record carries the marker
 * and no secret, and that each Pretty print is one record.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <unicode/timezone.h>

#include "RecordingHandler.hpp"
#include "Tavrel/Pretty.hpp"
#include "VortaLogging/LogOutputStream.hpp"
#include "VortaLogging/RedactingMirrorProvider.hpp"
#include "reflection/Reflect.hpp"

namespace vx::testing {
namespace {

using reflection::Child;
using reflection::EnumCase;

// A Redacted value with the children, style and names a case needs.
struct Hiding {
    std::string type;
    std::optional<DisplayStyle> style;
    std::vector<Child> fields;
    std::set<std::string> names;
    // These names, not any child called "redacting", decide what is hidden. The names may list
    // children that do not exist, as in the "pin" row.
    std::set<std::string> redacting() const { return names; }
    // Type, style and fields are passed straight into the Mirror, so each table row can try one
    // shape: structure, tuple, or unlabelled children.
    Mirror customReflection() const { return Mirror{type, style, fields}; }
};

struct Token {
    std::string value;
    // Its only field is listed, so every Token prints as Token(value: [REDACTED]) whatever its
    // value.
    std::set<std::string> redacting() const { return {"value"}; }
    VX_REFLECT(Token, value)
};
struct DescribedToken {
    std::string value;
    std::set<std::string> redacting() const { return {"value"}; }
    // The table expects this description to be used as it stands, in place of a reflected and
    // redacted form.
    std::string description() const { return "a token"; }
    VX_REFLECT(DescribedToken, value)
};
struct Session {
    std::vector<Token> tokens;
    int count;
    VX_REFLECT(Session, tokens, count)
};
// A record with a single child. The plain form prints only that child, and the test for this type
// checks that this step leaks no hidden value.
struct Vault {
    std::vector<Token> tokens;
    VX_REFLECT(Vault, tokens)
};
struct Point {
    int x;
    int y;
    VX_REFLECT(Point, x, y)
};
// Not Redacted: a child named "redacting" is printed like any other.
struct NotRedacted {
    // Without a redacting() member, a child named "redacting" or "password" is printed like any
    // other.
    Mirror customReflection() const {
        return Mirror{"NotRedacted", DisplayStyle::structure, {{"redacting", 1}, {"password", 2}}};
    }
};
// A payload enumeration that hides its one case's value.
struct Credential {
    std::string secret;
    // The case's one payload has no label. Listing the case name in redacting() hides that payload
    // while keeping the case.
    EnumCase reflectCase() const { return EnumCase{"password", {{std::nullopt, secret}}}; }
    std::set<std::string> redacting() const { return {"password"}; }
};

// Both describers are single-line and use a fixed UTC time zone, so they differ only in their
// provider.
PrettyDescriber describerWith(std::shared_ptr<const MirrorProvider> provider) {
    return makeDescriber(PrettyFormatter::singleline(),
                         std::shared_ptr<const icu::TimeZone>(icu::TimeZone::createTimeZone("UTC")),
                         std::move(provider));
}

const PrettyDescriber redacting = describerWith(std::make_shared<RedactingMirrorProvider>());
const PrettyDescriber standard = describerWith(std::make_shared<DefaultMirrorProvider>());

TEST(RedactingMirrorProvider, RedactsListedPropertiesAtEveryDepth) {
    const std::vector<Child> twoFields{{"user", std::string("jo")}, {"password", std::string("s3cret")}};
    struct Row {
        const char* name;
        AnyValue value;
        std::string plain, debug;
    };
    // Each row gives the expected plain and debug text. The second row shows a child named
    // "redacting" being left out of the output, whether or not it is listed; the third shows the
    // same with an empty set.
    const std::vector<Row> rows{
        {"one of two listed", Hiding{"Login", DisplayStyle::structure, twoFields, {"password"}},
         "Login(user: \"jo\", password: [REDACTED])", "Login(user: \"jo\", password: [REDACTED])"},
        {"redacting left out, listed or not",
         Hiding{"Login", DisplayStyle::structure,
                {{"user", std::string("jo")}, {"redacting", std::set<std::string>{"user"}}, {"age", 3}},
                {"user", "redacting"}},
         "Login(user: [REDACTED], age: 3)", "Login(user: [REDACTED], age: 3)"},
        {"redacting left out of an empty set",
         Hiding{"Login", DisplayStyle::structure,
                {{"user", std::string("jo")}, {"redacting", std::set<std::string>{}}, {"age", 3}},
                {}},
         "Login(user: \"jo\", age: 3)", "Login(user: \"jo\", age: 3)"},
        {"a name matching nothing", Hiding{"Login", DisplayStyle::structure, twoFields, {"pin"}},
         "Login(user: \"jo\", password: \"s3cret\")", "Login(user: \"jo\", password: \"s3cret\")"},
        {"unlabelled children stay", Hiding{"Bag", DisplayStyle::structure, {{std::nullopt, 1}, {"b", 2}}, {"b"}},
         "Bag(-: 1, b: [REDACTED])", "Bag(-: 1, b: [REDACTED])"},
        {"tuple style kept", Hiding{"Pair", DisplayStyle::tuple, {{"a", 1}, {"b", 2}}, {"b"}},
         "(a: 1, b: [REDACTED])", "(a: 1, b: [REDACTED])"},
        {"enumeration style kept", Credential{"s3cret"}, ".password([REDACTED])", "Credential.password([REDACTED])"},
        {"one hidden property", Token{"s3cret"}, "Token(value: [REDACTED])", "Token(value: [REDACTED])"},
        {"own description first", DescribedToken{"s3cret"}, "a token", "a token"},
        {"inside a collection inside a record", Session{{Token{"s3cret"}, Token{"other"}}, 2},
         "Session(tokens: [Token(value: [REDACTED]), Token(value: [REDACTED])], count: 2)",
         "Session(tokens: [Token(value: [REDACTED]), Token(value: [REDACTED])], count: 2)"},
    };
    // Only the enumeration row differs between the two forms: the debug form puts the type name
    // before ".password".
    for (const Row& row : rows) {
        EXPECT_EQ(redacting.describeValue(row.value, false), row.plain) << row.name;
        EXPECT_EQ(redacting.describeValue(row.value, true), row.debug) << row.name;
    }
}

TEST(RedactingMirrorProvider, TheSingleChildStepShowsNoHiddenValue) {
    // Vault's plain form drops to its one child, the tokens list. Both hidden values must still be
    // absent from that shorter form.
    const std::string plain = redacting.describeValue(Vault{{Token{"s3cret"}, Token{"other"}}}, false);
    EXPECT_EQ(plain.find("s3cret"), std::string::npos) << plain;
    EXPECT_EQ(plain.find("other"), std::string::npos) << plain;
    EXPECT_EQ(plain, "[Token(value: [REDACTED]), Token(value: [REDACTED])]");
    // The debug form keeps Vault's type and field name around the redacted list.
    EXPECT_EQ(redacting.describeValue(Vault{{Token{"s3cret"}}}, true),
              "Vault(tokens: [Token(value: [REDACTED])])");
}

TEST(RedactingMirrorProvider, OtherValuesPrintAsWithTheDefaultProvider) {
    // The map has keys "redacting" and "password", and NotRedacted has children with those names.
    // Redaction follows a type's redacting() member, not these key or child names.
    const std::vector<AnyValue> values{
        42,
        std::string("text"),
        Point{1, 2},
        std::vector<Point>{{1, 2}, {3, 4}},
        std::optional<int>(5),
        std::set<std::string>{"b", "a"},
        std::map<std::string, int>{{"redacting", 1}, {"password", 2}},
        NotRedacted{},
    };
    for (const AnyValue& value : values) {
        for (bool debug : {false, true}) {
            EXPECT_EQ(redacting.describeValue(value, debug), standard.describeValue(value, debug));
        }
        // Besides the printed text, the mirrors themselves must match the default provider's in
        // type, style and child count.
        const Mirror mirror = RedactingMirrorProvider().reflect(value);
        const Mirror expected = DefaultMirrorProvider().reflect(value);
        EXPECT_EQ(mirror.subjectType, expected.subjectType);
        EXPECT_EQ(mirror.displayStyle, expected.displayStyle);
        EXPECT_EQ(mirror.children.size(), expected.children.size());
    }
}

class RedactedIntoALog : public RecordingTest {};

TEST_F(RedactedIntoALog, OneRecordWithTheMarkerAndNoSecret) {
    const LogOutputStream stream{recordingLogger(sink), LogLevel::info, std::nullopt};
    const std::string text = redacting.describeValue(Token{"s3cret"}, false);
    // As the printer's stream forms write: the text, then a lone line break.
    stream.write(text);
    // A lone line break makes no record, so the described text is the only record.
    stream.write("\n");
    const auto records = delivered();
    ASSERT_EQ(records.size(), 1u);
    // The record must hold the marker.
    EXPECT_NE(records[0].message.find("[REDACTED]"), std::string::npos) << records[0].message;
    for (const Record& record : records) {
        // The record must not hold the secret value.
        EXPECT_EQ(record.message.find("s3cret"), std::string::npos);
        EXPECT_EQ(record.metadata, std::nullopt);
    }
}

TEST_F(RedactedIntoALog, EachPrintIntoTheStreamIsOneRecord) {
    const LogOutputStream stream{recordingLogger(sink), LogLevel::debug, std::nullopt};
    // One print call makes one record, with the label and the value in the same message.
    Pretty::print("point", {Point{1, 2}}, " ", Pretty::Option{}, stream);
    // The multi-line output, header included, still arrives as a single record with its line
    // breaks inside the message.
    Pretty::printMultiline(std::nullopt, {Point{3, 4}}, " ", Pretty::Option{"[p]", 2, Pretty::Option::OutputStrategy::print},
                           stream);
    delivered();
    EXPECT_EQ(sink->messages(),
              (std::vector<std::string>{"point: Point(x: 1, y: 2)", "[p]\nPoint(\n  x: 3,\n  y: 4\n)"}));
}

}  // namespace
}  // namespace vx::testing
