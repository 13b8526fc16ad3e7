/*
 * Checks the redaction helpers. Redacting<T> shows "[REDACTED]" through every text form whatever T
 * is, while keeping its wrapped value readable, writable and comparable. Plain strings given to
 * customDumpDescription show only their length in user-perceived characters. A type with a
 * redacting() member, like Account, satisfies the Redacted concept, so a dump hides the members it
 * names and leaves out the redacting member itself.
 */
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Util/Extensions/RedactedText.hpp"
#include "Util/Extensions/Redacted.hpp"
#include "Util/Extensions/Redacting.hpp"

namespace {

struct Account {
    std::string user;
    std::string password;
    int age = 0;
    // The names listed here are the ones childPrinting treats as redacted, and this member's own
    // name is the one it leaves out.
    std::set<std::string> redacting() const { return {"password", "age"}; }
};

struct Plain {
    std::string user;
};

// Each static_assert makes sure Redacting<T> plugs into one text protocol, and the runtime checks
// make sure each path, stream output included, gives the same marker.
template <class T>
void expectAllFormsRedacted(const vx::Redacting<T>& value) {
    static_assert(vx::CustomStringConvertible<vx::Redacting<T>>);
    static_assert(vx::CustomDebugStringConvertible<vx::Redacting<T>>);
    static_assert(vx::CustomDumpStringConvertible<vx::Redacting<T>>);
    static_assert(vx::CustomLeafReflectable<vx::Redacting<T>>);
    EXPECT_EQ(value.description(), "[REDACTED]");
    EXPECT_EQ(value.debugDescription(), "[REDACTED]");
    EXPECT_EQ(vx::customDumpDescription(value), "[REDACTED]");
    EXPECT_EQ(value.customReflection().text, "[REDACTED]");
    std::ostringstream stream;
    stream << value;
    EXPECT_EQ(stream.str(), "[REDACTED]");
}

}  // namespace

TEST(Redacting, EveryTextFormHidesTheValue) {
    expectAllFormsRedacted(vx::Redacting<std::string>("hunter2"));
    expectAllFormsRedacted(vx::Redacting<std::string>(""));
    expectAllFormsRedacted(vx::Redacting<int>(42));
    expectAllFormsRedacted(vx::Redacting<std::vector<int>>({1, 2, 3}));
    expectAllFormsRedacted(vx::Redacting<Plain>(Plain{"jo"}));
}

TEST(Redacting, TheValueStaysReachableAndChangeable) {
    vx::Redacting<std::string> secret("abc");
    EXPECT_EQ(secret.wrappedValue, "abc");
    secret.wrappedValue += "d";
    EXPECT_EQ(secret.wrappedValue, "abcd");
    secret.wrappedValue = "x";
    // Equality compares the wrapped values, so redaction does not get in the way of comparing.
    EXPECT_EQ(secret, vx::Redacting<std::string>("x"));
    EXPECT_NE(secret, vx::Redacting<std::string>("abcd"));
}

TEST(PlainTextInTheDumper, ShowsOnlyTheCharacterCount) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // Lengths count grapheme clusters: the family joined by zero-width joiners, the space and the
    // flag give 3, and both spellings of the accented word give 5.
    const std::vector<Case> cases = {
        {"", "[REDACTED]: String of length 0"},
        {"hello", "[REDACTED]: String of length 5"},
        {"caf\u00e9s", "[REDACTED]: String of length 5"},  // six bytes in UTF-8
        {"cafe\u0301s", "[REDACTED]: String of length 5"},
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467 \U0001F1E9\U0001F1EA", "[REDACTED]: String of length 3"},
        {std::string(1234, 'x'), "[REDACTED]: String of length 1234"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(vx::customDumpDescription(c.text), c.expected);
        EXPECT_EQ(vx::customDumpDescription(std::string_view(c.text)), c.expected);
        EXPECT_EQ(vx::customDumpDescription(c.text.c_str()), c.expected);
    }
    EXPECT_EQ(vx::customDumpDescription("hello"), "[REDACTED]: String of length 5");
    EXPECT_EQ(vx::customDumpDescription(std::u16string(u"e\u0301t\u00e9")), "[REDACTED]: String of length 3");
    // A null C string is treated as empty rather than read.
    EXPECT_EQ(vx::customDumpDescription(static_cast<const char*>(nullptr)), "[REDACTED]: String of length 0");
    // The length form is only for string types; other types do not get it.
    static_assert(!vx::CustomDumpStringConvertible<int>);
    static_assert(!vx::CustomDumpStringConvertible<Plain>);
}

TEST(Redacted, ChildrenArePrintedHiddenOrLeftOut) {
    static_assert(vx::Redacted<Account>);
    static_assert(!vx::Redacted<Plain>);
    const Account account{"jo", "secret", 40};
    struct Case {
        const char* label;
        vx::ChildPrinting expected;
    };
    // Labels must match exactly: "Password" with a capital letter and the empty label print as
    // usual, and the redacting member is omitted rather than hidden.
    const std::vector<Case> cases = {
        {"user", vx::ChildPrinting::asUsual},
        {"password", vx::ChildPrinting::redacted},
        {"age", vx::ChildPrinting::redacted},
        {"redacting", vx::ChildPrinting::omitted},
        {"", vx::ChildPrinting::asUsual},
        {"Password", vx::ChildPrinting::asUsual},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(vx::childPrinting(account, c.label), c.expected);
        // A type without redacting() prints every child as usual, whatever the label.
        EXPECT_EQ(vx::childPrinting(Plain{"jo"}, c.label), vx::ChildPrinting::asUsual);
    }
    EXPECT_EQ(vx::redactedNames(account), (std::set<std::string>{"age", "password"}));
    EXPECT_TRUE(vx::redactedNames(Plain{}).empty());
}
