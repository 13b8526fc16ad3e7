/*
 * Tests the typed layer that reads and writes values in a user-defaults store. It checks which
 * stored property-list objects convert to which C++ types, and how collections, raw-value enums,
 * dates, URLs and coded values are stored. It also checks how set, register and required reads
 * behave. Most cases use expectReads, which stores a raw Value under "k" in a fresh
 * MockUserDefaults and compares serializableValue<V> with the expected optional, or roundTrip,
 * which writes with setSerializable and reads back. Two specializations opt types in: OutsideKey
 * stored by raw value, and Fragment coded as a bare string. The last tests check MockUserDefaults
 * and the container's per-test value.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "StoredTypes.hpp"
#include "VXDependencies/Dep+UserDefaults.hpp"
#include "VXDependencies/MockUserDefaults.hpp"
#include "VXDependencies/UserDefaults+Serializable.hpp"
#include "VXDependencies/VXUserDefaults.hpp"
#include "dependencies/DefaultValues.hpp"

using vx::MockUserDefaults;
using vx::URL;
using vx::plist::Array;
using vx::plist::Dictionary;
using vx::plist::Value;
using Date = std::chrono::system_clock::time_point;

namespace {

using storedtypes::Mode;
using storedtypes::Place;

// Coded as a bare string, which a property list cannot hold at its top level.
struct Fragment {
    std::string text;
};

}  // namespace

// OutsideKey is stored as its raw value, so a stored string reads back only when it is a raw
// value, not a case name (see the rows below).
template <>
struct vx::UserDefaultsSerializableTraits<vx::VXUserDefaults::OutsideKey>
    : vx::StoredAsRawValue<vx::VXUserDefaults::OutsideKey> {};

template <>
struct vx::plist::Coding<Fragment> {
    static void encode(const Fragment& fragment, Encoder& encoder) { encoder.encodeValue(Value(fragment.text)); }
    static Fragment decode(Decoder& decoder) { return Fragment{decoder.decode<std::string>()}; }
};
// Fragment goes through the coded route; since its coding gives a bare string at the top level,
// setting or registering one stores nothing.
template <>
struct vx::UserDefaultsSerializableTraits<Fragment> : vx::StoredAsCodedValue<Fragment> {};

namespace {

template <class V>
struct ReadRow {
    std::string name;
    Value stored;
    std::optional<V> expected;
};

// Each row: an object stored under a key, read back as V.
template <class V>
void expectReads(const std::vector<ReadRow<V>>& rows) {
    for (const ReadRow<V>& row : rows) {
        SCOPED_TRACE(row.name);
        // A new store per row, so no row sees another's value.
        MockUserDefaults store;
        store.set("k", row.stored);
        EXPECT_EQ(vx::serializableValue<V>(store, "k"), row.expected);
    }
}

template <class V>
std::optional<V> roundTrip(const V& value) {
    MockUserDefaults store;
    vx::setSerializable(store, value, "k");
    return vx::serializableValue<V>(store, "k");
}

// Counts from the Unix epoch with microsecond precision.
Date at(std::chrono::microseconds sinceEpoch) { return Date(sinceEpoch); }

// 978,307,200 seconds after the Unix epoch; a property-list Date of 0.0 decodes to this instant,
// as the date-array row shows.
const Date referenceDate = at(std::chrono::seconds(978'307'200));

// {"date": 2001-01-01T00:00:00Z}, as Python's plistlib writes it.
const vx::Data goldenReferenceDate = {
    0x62, 0x70, 0x6c, 0x69, 0x73, 0x74, 0x30, 0x30, 0xd1, 0x01, 0x02, 0x54, 0x64, 0x61, 0x74, 0x65, 0x33,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x0b, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x19};

vx::Data plistOf(const Value& value) { return vx::plist::writeBinary(value); }

}  // namespace

// Only whole reals convert to integers, and only within range: uint64 max is refused as int64.
// Bools and numeric text never read as numbers. A float reads only a double it holds exactly, so
// 0.1 is refused while 0.1f widened to double reads back.
TEST(StoredValueCast, NumbersFollowTheCodersRule) {
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    expectReads<std::int64_t>({
        {"whole real", Value(2.0), 2},
        {"real with a fraction", Value(2.5), std::nullopt},
        {"bool", Value(true), std::nullopt},
        {"numeric string", Value("2"), std::nullopt},
        {"smallest", Value(std::numeric_limits<std::int64_t>::min()), std::numeric_limits<std::int64_t>::min()},
        {"above its range", Value(max), std::nullopt},
    });
    expectReads<std::uint64_t>({
        {"negative", Value(-1), std::nullopt},
        {"largest", Value(max), max},
        {"small", Value(3), 3u},
    });
    expectReads<float>({
        {"a float's double", Value(0.1f), 0.1f},
        {"a double it cannot hold", Value(0.1), std::nullopt},
        {"integer", Value(1), 1.0f},
    });
    expectReads<double>({
        {"integer", Value(2), 2.0},
        {"real", Value(0.1), 0.1},
        {"bool", Value(false), std::nullopt},
    });
    expectReads<bool>({
        {"bool", Value(true), true},
        {"the text true", Value("true"), std::nullopt},
        {"one", Value(1), std::nullopt},
    });
    EXPECT_EQ(roundTrip(max), max);
    EXPECT_EQ(roundTrip(0.1f), 0.1f);
    EXPECT_EQ(roundTrip(std::numeric_limits<std::int64_t>::min()), std::numeric_limits<std::int64_t>::min());
}

TEST(StoredValueCast, TextAndDataOnlyFromTheirOwnKind) {
    // "$null" is returned as plain text, so no value at this layer means none.
    expectReads<std::string>({
        {"text", Value("héllo"), "héllo"},
        {"empty", Value(""), ""},
        {"what the coder takes for none", Value("$null"), "$null"},
        {"number", Value(1), std::nullopt},
        {"data", Value(vx::Data{'a'}), std::nullopt},
    });
    expectReads<vx::Data>({
        {"data", Value(vx::Data{0, 1, 2}), vx::Data{0, 1, 2}},
        {"empty data", Value(vx::Data{}), vx::Data{}},
        {"text", Value("abc"), std::nullopt},
        {"array of numbers", Value(Array{0, 1}), std::nullopt},
    });
}

// An element of the wrong kind makes the whole read fail. An element of the right kind that does
// not convert is only dropped: in Array{1, 7, 0, -1}, 7 and -1 name no Mode case, leaving on and
// off.
TEST(StoredValueCast, CollectionsCastWhollyAndDropElementsThatDoNotConvert) {
    using Strings = std::vector<std::string>;
    expectReads<Strings>({
        {"strings", Value(Array{"a", "b"}), Strings{"a", "b"}},
        {"empty", Value(Array{}), Strings{}},
        {"one element of another type", Value(Array{"a", 1}), std::nullopt},
        {"not an array", Value("a"), std::nullopt},
    });
    expectReads<std::vector<Mode>>({
        {"raw values naming no case are dropped", Value(Array{1, 7, 0, -1}), std::vector<Mode>{Mode::on, Mode::off}},
        {"a text among raw values", Value(Array{1, "on"}), std::nullopt},
    });
    expectReads<std::set<std::string>>({
        {"duplicates", Value(Array{"x", "y", "x"}), std::set<std::string>{"x", "y"}},
        {"a number among texts", Value(Array{"x", 2}), std::nullopt},
    });
    expectReads<std::map<std::string, Mode>>({
        {"values that convert are kept", Value(Dictionary{{"a", 0}, {"b", 9}, {"c", 1}}),
         std::map<std::string, Mode>{{"a", Mode::off}, {"c", Mode::on}}},
        {"a value of another type", Value(Dictionary{{"a", 0}, {"b", "on"}}), std::nullopt},
        {"an array", Value(Array{0}), std::nullopt},
    });
    expectReads<std::vector<Date>>({
        {"dates and one that does not decode",
         Value(Array{plistOf(Dictionary{{"date", vx::plist::Date{0.0}}}), vx::Data{1, 2}}),
         std::vector<Date>{referenceDate}},
    });

    // A set is written as an array of its members.
    MockUserDefaults store;
    // std::set iterates in sorted order, so the array comes out as a, b, c whatever order the set
    // was built in.
    vx::setSerializable(store, std::set<std::string>{"c", "a", "b"}, "set");
    EXPECT_EQ(store.object("set"), Value(Array{"a", "b", "c"}));
    vx::setSerializable(store, std::map<std::string, std::vector<Mode>>{{"m", {Mode::on, Mode::off}}}, "map");
    EXPECT_EQ(store.object("map"), Value(Dictionary{{"m", Array{1, 0}}}));
}

TEST(StoredValueCast, RawRepresentableValuesGoThroughTheirRawValue) {
    expectReads<Mode>({
        {"a case", Value(1), Mode::on},
        {"no case", Value(5), std::nullopt},
        {"a text", Value("on"), std::nullopt},
    });
    using vx::VXUserDefaults::OutsideKey;
    expectReads<OutsideKey>({
        {"stored string", Value("GUID"), OutsideKey::deviceIDMemory},
        {"case name", Value("deviceIDMemory"), std::nullopt},
    });
    MockUserDefaults store;
    vx::setSerializable(store, OutsideKey::deviceIDMemory, "k");
    EXPECT_EQ(store.object("k"), Value("GUID"));
}

// A date is stored as the binary property list of a dictionary with the one key "date"; the golden
// bytes fix that form exactly.
TEST(StoredValueCast, DatesAreThePropertyListOfTheirOneEntryDictionary) {
    MockUserDefaults store;
    vx::setSerializable(store, referenceDate, "d");
    EXPECT_EQ(store.object("d"), Value(goldenReferenceDate));
    EXPECT_EQ(vx::serializableValue<Date>(store, "d"), referenceDate);

    const Date quarter = at(std::chrono::microseconds(250'000));
    // A quarter second survives the round trip, so the fraction of a second is not lost.
    EXPECT_EQ(roundTrip(quarter), quarter);
    expectReads<Date>({
        {"an empty dictionary", Value(plistOf(Dictionary{})), std::nullopt},
        {"another key", Value(plistOf(Dictionary{{"day", vx::plist::Date{0.0}}})), std::nullopt},
        {"not a property list", Value(vx::Data{'n', 'o'}), std::nullopt},
        {"a real instead of data", Value(0.0), std::nullopt},
    });
}

TEST(StoredValueCast, URLsAreKeptAsTheirAbsoluteString) {
    // Absolute paths become file URLs, and a trailing slash is kept. Relative, empty, data and
    // unparseable values are refused.
    expectReads<URL>({
        {"absolute", Value("https://example.org/a"), URL::fromString("https://example.org/a")},
        {"refused by the strict parse", Value("https://example.org/a b"), std::nullopt},
        {"absolute path", Value("/srv/x"), URL::fromString("file:///srv/x")},
        {"folder path", Value("/srv/x/"), URL::fromString("file:///srv/x/")},
        {"relative", Value("relative/x"), std::nullopt},
        {"empty", Value(""), std::nullopt},
        {"data", Value(vx::Data{'/'}), std::nullopt},
    });
    expectReads<std::vector<URL>>({
        {"array", Value(Array{"https://example.org/", "/srv/x"}),
         std::vector<URL>{*URL::fromString("https://example.org/"), *URL::fromString("file:///srv/x")}},
        {"a relative one", Value(Array{"https://example.org/", "relative/x"}), std::nullopt},
    });
    expectReads<std::map<std::string, URL>>({
        {"dictionary", Value(Dictionary{{"home", "/home/u"}}),
         std::map<std::string, URL>{{"home", *URL::fromString("file:///home/u")}}},
    });

    MockUserDefaults store;
    const URL url = *URL::fromString("https://example.org/path?q=1#f");
    vx::setSerializable(store, url, "u");
    EXPECT_EQ(store.object("u"), Value("https://example.org/path?q=1#f"));
    EXPECT_EQ(vx::serializableValue<URL>(store, "u"), url);
    // An empty set is written as an empty array, which does not read as a URL.
    vx::setSerializable(store, std::set<std::string>{}, "u");
    EXPECT_EQ(vx::serializableValue<URL>(store, "u"), std::nullopt);
}

TEST(StoredValueCast, CodedValuesHoldURLsInThePlatformsCodedForm) {
    const Place place{"docs", *URL::fromString("file:///srv/docs/")};
    // Inside a coded value a URL becomes a dictionary whose "relative" entry holds the absolute
    // string.
    EXPECT_EQ(vx::plist::encodeValue(place),
              Value(Dictionary{{"name", "docs"}, {"directoryURL", Dictionary{{"relative", "file:///srv/docs/"}}}}));
    EXPECT_EQ(roundTrip(place), place);

    auto decodes = [](const Dictionary& url) {
        const Value tree(Dictionary{{"name", "n"}, {"directoryURL", url}});
        MockUserDefaults store;
        store.set("k", Value(plistOf(tree)));
        return vx::serializableValue<Place>(store, "k").has_value();
    };
    // An absolute path decodes; a relative string, a "base" entry or an empty dictionary each make
    // the whole Place fail.
    EXPECT_TRUE(decodes(Dictionary{{"relative", "/srv/x"}}));
    EXPECT_FALSE(decodes(Dictionary{{"relative", "relative/x"}}));
    EXPECT_FALSE(decodes(Dictionary{{"relative", "https://example.org/"}, {"base", Dictionary{{"relative", "x"}}}}));
    EXPECT_FALSE(decodes(Dictionary{}));

    expectReads<Place>({
        {"data that is no property list", Value(vx::Data{1, 2, 3}), std::nullopt},
        {"data of another shape", Value(plistOf(Array{1})), std::nullopt},
    });
}

TEST(TypedOperations, RemovingAValueShowsTheRegisteredDefaultAgain) {
    MockUserDefaults store;
    // Registering sets the default only, which registeredObject shows, not a stored value.
    vx::registerSerializable(store, std::vector<std::string>{"d"}, "k");
    EXPECT_EQ(store.registeredObject("k"), Value(Array{"d"}));
    vx::setSerializable(store, std::vector<std::string>{}, "k");
    EXPECT_EQ(vx::serializableValue<std::vector<std::string>>(store, "k"), std::vector<std::string>{});
    // Setting nullopt removes the stored value, so reads fall back to the registered default
    // again.
    vx::setSerializable<std::vector<std::string>>(store, std::nullopt, "k");
    EXPECT_EQ(vx::serializableValue<std::vector<std::string>>(store, "k"), std::vector<std::string>{"d"});
    EXPECT_EQ(vx::requiredSerializableValue<std::vector<std::string>>(store, "k"), std::vector<std::string>{"d"});
}

TEST(TypedOperations, ARequiredReadOfAnObjectThatDoesNotConvertReadsAsIfNothingWereStored) {
    MockUserDefaults store;
    store.set("k", Value("text"));
    // The text does not convert to bool, so the read falls back: first to the argument true, then
    // to the registered false. When registerDefaults replaces that with more text, it falls back
    // to true again. Without an argument an int64 falls back to 0, and a missing key to 7.
    EXPECT_EQ(vx::requiredSerializableValue<bool>(store, "k", true), true);
    vx::registerSerializable(store, false, "k");
    EXPECT_EQ(vx::requiredSerializableValue<bool>(store, "k", true), false);
    store.registerDefaults(Dictionary{{"k", "also text"}});
    EXPECT_EQ(vx::requiredSerializableValue<bool>(store, "k", true), true);
    EXPECT_EQ(vx::requiredSerializableValue<std::int64_t>(store, "k"), 0);
    EXPECT_EQ(vx::requiredSerializableValue<std::int64_t>(store, "missing", 7), 7);
}

TEST(TypedOperations, AValueWithoutAStoredFormWritesAndRegistersNothing) {
    MockUserDefaults store;
    store.set("k", Value("kept"));
    // Fragment has no stored form, so the earlier value stays, and the same holds for a vector of
    // them.
    vx::setSerializable(store, Fragment{"x"}, "k");
    EXPECT_EQ(store.object("k"), Value("kept"));
    vx::registerSerializable(store, Fragment{"x"}, "r");
    EXPECT_EQ(store.registeredObject("r"), std::nullopt);
    vx::setSerializable(store, std::vector<Fragment>{Fragment{"x"}}, "k");
    EXPECT_EQ(store.object("k"), Value("kept"));
}

TEST(TypedOperations, TextTheStoreCannotWriteChangesNothing) {
    MockUserDefaults store;
    vx::setSerializable(store, std::string("kept"), "k");
    // 0xff is never valid UTF-8, so encoding throws before the store is touched.
    EXPECT_THROW(vx::setSerializable(store, std::string("\xff"), "k"), vx::plist::EncodingError);
    EXPECT_EQ(vx::serializableValue<std::string>(store, "k"), "kept");
}

TEST(MockUserDefaultsStore, EachStartsEmptyAndSharesNothing) {
    MockUserDefaults first;
    // A default-constructed mock uses this suite name, and an empty suite name throws.
    EXPECT_EQ(first.suiteName(), "MockUserDefaults");
    vx::setSerializable(first, true, "k");
    vx::registerSerializable(first, true, "r");
    MockUserDefaults second;
    EXPECT_EQ(second.object("k"), std::nullopt);
    EXPECT_EQ(second.object("r"), std::nullopt);
    EXPECT_TRUE(second.dictionaryRepresentation().empty());
    EXPECT_EQ(MockUserDefaults("a.suite").suiteName(), "a.suite");
    EXPECT_THROW(MockUserDefaults(""), std::invalid_argument);
}

TEST(MockUserDefaultsStore, TheContainersTestValueIsANewMockForEachTest) {
    const auto store = vx::userDefaults();
    ASSERT_NE(dynamic_cast<MockUserDefaults*>(store.get()), nullptr);
    EXPECT_EQ(vx::userDefaults(), store);
    vx::setSerializable(*store, true, "k");
    // Until this reset, the dependency keeps returning the same store, as the EXPECT_EQ above
    // shows.
    vx::deps::resetTestValues();  // what the test main does before every test
    const auto next = vx::userDefaults();
    EXPECT_NE(next, store);
    EXPECT_EQ(next->object("k"), std::nullopt);
}
