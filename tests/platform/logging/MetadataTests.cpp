/*
 * Tests MetadataValue, which holds a string, a value that describes itself, a nested Metadata
 * dictionary or a list. It also tests the setEntry and entry functions on Metadata, and
 * MetadataProvider, which builds Metadata on demand. The cases check the kind accessors, equality
 * across kinds and the text that description() produces.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "logging/Metadata.hpp"

namespace vx::logging {
namespace {

// A type of the test's own with a description() method, so convertible is shown working beyond
// numbers and booleans; Temperature{-4} describes as "-4°C".
struct Temperature {
    int degrees;
    std::string description() const { return std::to_string(degrees) + "°C"; }
};

TEST(MetadataValue, KeepsItsKind) {
    const MetadataValue text("1");
    const MetadataValue number = MetadataValue::convertible(1);
    const MetadataValue nested(Metadata{{"a", "b"}});
    const MetadataValue list(MetadataValue::List{"x", MetadataValue::convertible(2.5)});

    EXPECT_EQ(text.kind(), MetadataValue::Kind::string);
    EXPECT_EQ(*text.string(), "1");
    EXPECT_EQ(text.dictionary(), nullptr);
    EXPECT_EQ(number.kind(), MetadataValue::Kind::stringConvertible);
    EXPECT_EQ(number.string(), nullptr);
    EXPECT_EQ(number.stringConvertible()->description(), "1");
    EXPECT_EQ(nested.kind(), MetadataValue::Kind::dictionary);
    EXPECT_EQ(nested.dictionary()->at("a"), MetadataValue("b"));
    EXPECT_EQ(list.kind(), MetadataValue::Kind::list);
    EXPECT_EQ(list.list()->size(), 2u);

    // Both describe as "1", yet they differ because equality compares the kind before the content.
    EXPECT_NE(text, number) << "a convertible value is not the text it converts to";
    // A null convertible pointer is refused with invalid_argument when the value is built, rather
    // than stored.
    EXPECT_THROW(MetadataValue(std::shared_ptr<const StringConvertible>()), std::invalid_argument);
}

TEST(MetadataValue, ComparesByKindAndContent) {
    struct Case {
        MetadataValue a, b;
        bool equal;
    };
    // Convertibles compare by description, so 3 and 3.0 are equal because both print "3".
    // Dictionaries and lists compare entry by entry, and a list never equals a dictionary even
    // with the same strings.
    const Case cases[] = {
        {"x", "x", true},
        {"x", "y", false},
        {MetadataValue::convertible(3), MetadataValue::convertible(3), true},
        {MetadataValue::convertible(3), MetadataValue::convertible(4), false},
        {MetadataValue::convertible(3), MetadataValue::convertible(3.0), true},  // both describe themselves as "3"
        {MetadataValue::convertible(Temperature{3}), MetadataValue::convertible(Temperature{3}), true},
        {Metadata{{"k", "v"}}, Metadata{{"k", "v"}}, true},
        {Metadata{{"k", "v"}}, Metadata{{"k", "w"}}, false},
        {MetadataValue::List{"a"}, MetadataValue::List{"a"}, true},
        {MetadataValue::List{"a"}, Metadata{{"a", "a"}}, false},
    };
    for (const Case& c : cases) {
        // The cases carry no labels, so both descriptions are printed to name a failing one.
        EXPECT_EQ(c.a == c.b, c.equal) << c.a.description() << " vs " << c.b.description();
    }
}

TEST(MetadataValue, Describes) {
    struct Case {
        MetadataValue value;
        std::string description;
    };
    // Dictionaries print sorted by key, with ": " between key and value, and an empty one prints
    // as "[:]". Each nested value prints as its description in quotes, so the inner list shows as
    // "["y"]" and the convertible 1 shows as "1".
    const Case cases[] = {
        {"plain", "plain"},
        {MetadataValue::convertible(42), "42"},
        {MetadataValue::convertible(true), "true"},
        {MetadataValue::convertible(0.5), "0.5"},
        {MetadataValue::convertible(Temperature{-4}), "-4°C"},
        {Metadata{}, "[:]"},
        {Metadata{{"b", "2"}, {"a", MetadataValue::convertible(1)}}, R"(["a": "1", "b": "2"])"},
        {MetadataValue::List{}, "[]"},
        {MetadataValue::List{"x", MetadataValue::List{"y"}}, R"(["x", "["y"]"])"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.value.description(), c.description);
}

TEST(Metadata, EntriesAreSetReadAndRemoved) {
    Metadata metadata;
    setEntry(metadata, "category", MetadataValue("View"));
    EXPECT_EQ(entry(metadata, "category"), MetadataValue("View"));
    setEntry(metadata, "category", MetadataValue("Pennik"));
    EXPECT_EQ(entry(metadata, "category"), MetadataValue("Pennik"));
    // Setting nullopt removes the key instead of storing an empty entry, so the map ends up empty;
    // removing an absent key changes nothing.
    setEntry(metadata, "category", std::nullopt);
    EXPECT_EQ(entry(metadata, "category"), std::nullopt);
    EXPECT_TRUE(metadata.empty());
    setEntry(metadata, "absent", std::nullopt);
    EXPECT_TRUE(metadata.empty());
}

TEST(MetadataProvider, GivesWhatItsFunctionGivesEachTime) {
    int calls = 0;
    // The function runs again on every get(), so the counter reads 1 on the first call and 2 on
    // the second.
    const MetadataProvider provider([&] { return Metadata{{"call", MetadataValue::convertible(++calls)}}; });
    EXPECT_EQ(provider.get().at("call"), MetadataValue::convertible(1));
    EXPECT_EQ(provider.get().at("call"), MetadataValue::convertible(2));
    // A provider built from an empty function gives empty Metadata instead of failing.
    EXPECT_TRUE(MetadataProvider({}).get().empty());
}

}  // namespace
}  // namespace vx::logging
