/*
 * Tests the property-list coding layer, which turns C++ values into Value trees with encodeValue
 * or bytes with PropertyListEncoder, and reads them back with decodeValue or PropertyListDecoder.
 * Three Coding specializations drive it: a keyed struct, a case with no payload and a case whose
 * payload sits under "_0". Table tests compare encoded trees with hand-built Dictionary and Array
 * values and round-trip values through bytes. They also check which numbers decode exactly, and
 * that each tabled DecodingError has the expected kind, coding path and message. The last test
 * uses EncodingStorage directly, with nested containers still written to after their parent has
 * grown.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "plist/BinaryReader.hpp"
#include "plist/PropertyListDecoder.hpp"
#include "plist/PropertyListEncoder.hpp"

using namespace vx::plist;

namespace {

// Keyed test type whose defaulted operator== lets round-trip results compare member by member.
struct Point {
    int x = 0;
    std::optional<std::string> label;
    std::vector<double> weights;
    friend bool operator==(const Point&, const Point&) = default;
};

enum class Mode { runInBackground, quit };

// A case with an unlabelled payload, in the platform's form.
struct Setting {
    std::optional<Mode> alwaysUse; // none: ask
    friend bool operator==(const Setting&, const Setting&) = default;
};

} // namespace

// Writes keys x, label and weights into one keyed container; the first test shows an empty label
// produces no "label" key at all. The braced initializer in decode evaluates left to right, so x
// is read first and its errors are the ones reported.
template <>
struct vx::plist::Coding<Point> {
    static std::string typeName() { return "Point"; }
    static void encode(const Point& point, Encoder& encoder) {
        KeyedEncodingContainer container = encoder.container();
        container.encode(point.x, "x");
        container.encode(point.label, "label");
        container.encode(point.weights, "weights");
    }
    static Point decode(Decoder& decoder) {
        const KeyedDecodingContainer container = decoder.container();
        return Point{container.decode<int>("x"), container.decode<std::optional<std::string>>("label"),
                     container.decode<std::vector<double>>("weights")};
    }
};

// A case with no payload encodes as a one-key dictionary whose value is an empty Dictionary.
// decodeCase returns the position in the given name list, so index 0 maps to runInBackground and
// any other index to quit; the list order must match that mapping.
template <>
struct vx::plist::Coding<Mode> {
    static std::string typeName() { return "Mode"; }
    static void encode(Mode mode, Encoder& encoder) {
        encoder.encodeCase(mode == Mode::quit ? "quit" : "runInBackground");
    }
    static Mode decode(Decoder& decoder) {
        return decoder.decodeCase<Mode>({"runInBackground", "quit"}).index == 0 ? Mode::runInBackground : Mode::quit;
    }
};

// An absent alwaysUse becomes case "ask", and a present one becomes "alwaysUse" with the Mode as
// its payload under key "_0". decode branches on the DecodedCase name and reads that same "_0" key
// from the payload, so failures inside it carry the path alwaysUse/_0.
template <>
struct vx::plist::Coding<Setting> {
    static std::string typeName() { return "Setting"; }
    static void encode(const Setting& setting, Encoder& encoder) {
        if (setting.alwaysUse) {
            encoder.encodeCase("alwaysUse", *setting.alwaysUse);
        } else {
            encoder.encodeCase("ask");
        }
    }
    static Setting decode(Decoder& decoder) {
        const DecodedCase found = decoder.decodeCase<Setting>({"ask", "alwaysUse"});
        if (found.name == "ask") {
            return Setting{};
        }
        return Setting{found.payload.decode<Mode>("_0")};
    }
};

namespace {

using Time = std::chrono::system_clock::time_point;

// Seconds since the system_clock epoch that the encoder writes as Date{0.0}. The date tests rely
// on this offset, and the XML tests read 1970 as Date{-978307200.0}.
const Time referenceDate = Time(std::chrono::seconds(978'307'200));

} // namespace

// Each lambda defers encoding until the loop, where SCOPED_TRACE labels any mismatch with the case
// name.
TEST(PlistCoder, EncodesValuesToTheirStructure) {
    struct Case {
        const char* name;
        std::function<Value()> encode;
        Value expected;
    };
    // Sets encode as arrays in sorted order ({"b","a"} gives ["a","b"]), an absent optional
    // element becomes the string "$null", and a uint64 above INT64_MAX stays unsigned.
    const std::vector<Case> cases = {
        {"struct, absent optional left out", [] { return encodeValue(Point{3, std::nullopt, {0.5}}); },
         Dictionary{{"x", 3}, {"weights", Array{0.5}}}},
        {"struct, present optional", [] { return encodeValue(Point{-1, "p", {}}); },
         Dictionary{{"x", -1}, {"label", "p"}, {"weights", Array{}}}},
        {"case without payload", [] { return encodeValue(Setting{}); }, Dictionary{{"ask", Dictionary{}}}},
        {"case with an unlabelled payload", [] { return encodeValue(Setting{Mode::quit}); },
         Dictionary{{"alwaysUse", Dictionary{{"_0", Dictionary{{"quit", Dictionary{}}}}}}}},
        {"set as array", [] { return encodeValue(std::set<std::string>{"b", "a"}); }, Array{"a", "b"}},
        {"map as dictionary", [] { return encodeValue(std::map<std::string, std::uint16_t>{{"k", 7}}); },
         Dictionary{{"k", 7}}},
        {"absent element as $null", [] { return encodeValue(std::vector<std::optional<int>>{1, std::nullopt}); },
         Array{1, "$null"}},
        {"date", [] { return encodeValue(std::map<std::string, Time>{{"date", referenceDate}}); },
         Dictionary{{"date", Date{0.0}}}},
        {"data and widths", [] { return encodeValue(std::vector<Data>{{1, 2}}); }, Array{Data{1, 2}}},
        {"uint64 above INT64_MAX", [] { return encodeValue(std::vector<std::uint64_t>{~std::uint64_t{0}}); },
         Array{~std::uint64_t{0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.encode(), c.expected);
    }
}

// Values go through the byte form and back, and the dates are also checked against fixed bytes.
TEST(PlistCoder, RoundTripsThroughBytes) {
    const PropertyListEncoder encoder;
    const PropertyListDecoder decoder;
    // A non-ASCII label and a negative zero go through the byte form.
    const Point point{7, "é", {1.5, -0.0}};
    EXPECT_EQ(decoder.decode<Point>(encoder.encode(point)), point);
    // Covers all three Setting shapes: the payload-free case and each Mode as a payload.
    for (const Setting setting : {Setting{}, Setting{Mode::quit}, Setting{Mode::runInBackground}}) {
        EXPECT_EQ(decoder.decode<Setting>(encoder.encode(setting)), setting);
    }
    // A time before referenceDate with a fractional part (250'000 microseconds) must come back
    // equal, so the negative offset keeps its microseconds through encoding and decoding.
    const std::map<std::string, Time> dated{{"date", Time(std::chrono::microseconds(-2'208'988'800'250'000))}};
    EXPECT_EQ((decoder.decode<std::map<std::string, Time>>(encoder.encode(dated))), dated);
    // The date form that stored dates take, byte for byte.
    const std::vector<std::uint8_t> golden = {0x62, 0x70, 0x6c, 0x69, 0x73, 0x74, 0x30, 0x30, 0xd1, 0x01, 0x02, 0x54,
                                              0x64, 0x61, 0x74, 0x65, 0x33, 0, 0, 0, 0, 0, 0, 0, 0, 0x08, 0x0b, 0x10,
                                              0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0,
                                              0, 0, 0, 0, 0, 0, 0, 0x19};
    // Encoding referenceDate must give exactly these bytes, which fixes the binary layout of a
    // one-entry dictionary holding Date 0.0.
    EXPECT_EQ(encoder.encode(std::map<std::string, Time>{{"date", referenceDate}}), golden);
    // "$null" in the byte form decodes back to nullopt for an optional element.
    EXPECT_EQ(decoder.decode<std::vector<std::optional<int>>>(encoder.encode(std::vector<std::optional<int>>{1, std::nullopt})),
              (std::vector<std::optional<int>>{1, std::nullopt}));
}

TEST(PlistCoder, NumbersDecodeIntoTypesThatHoldThemExactly) {
    EXPECT_EQ(decodeValue<int>(2.0), 2);
    EXPECT_EQ(decodeValue<std::uint16_t>(65535), 65535);
    EXPECT_EQ(decodeValue<std::int8_t>(-128), -128);
    EXPECT_EQ(decodeValue<std::uint64_t>(~std::uint64_t{0}), ~std::uint64_t{0});
    EXPECT_EQ(decodeValue<double>(3), 3.0);
    EXPECT_EQ(decodeValue<float>(0.5), 0.5f);
    // NaN and infinity pass into floating targets, even though 0.1 into Float is refused in the
    // error table.
    EXPECT_TRUE(std::isnan(decodeValue<float>(std::numeric_limits<double>::quiet_NaN())));
    EXPECT_EQ(decodeValue<double>(-std::numeric_limits<double>::infinity()), -std::numeric_limits<double>::infinity());
    // Decoding into a set collapses duplicates rather than refusing them: [1,1,2] gives {1,2}.
    EXPECT_EQ(decodeValue<std::set<int>>(Array{1, 1, 2}), (std::set<int>{1, 2}));
}

TEST(PlistCoder, ReportsEachDecodingErrorWithItsPath) {
    using K = DecodingError::Kind;
    struct Case {
        const char* name;
        Value value;
        std::function<void(const Value&)> decode;
        K kind;
        const char* path;
        const char* description;
    };
    // Turns a std::type_identity<T> tag into a callable that decodes a Value as T and drops the
    // result, so decoders for different types fit one std::function type.
    const auto as = [](auto tag) {
        return [](const Value& value) { decodeValue<typename decltype(tag)::type>(value); };
    };
    // Paths read "Index N" for array elements, the key for dictionary fields, "(top level)" at the
    // root and slash-joined names when nested. A number that is inexact or out of range is
    // dataCorrupted (2^53+1 has no exact double), while a wrong kind is typeMismatch. A case
    // dictionary needs exactly one key.
    const std::vector<Case> cases = {
        {"string into an Int", Dictionary{{"x", "3"}, {"weights", Array{}}}, as(std::type_identity<Point>{}),
         K::typeMismatch, "x", "Expected to decode Int32 but found a string instead."},
        {"bool is not a number", Array{true}, as(std::type_identity<std::vector<double>>{}), K::typeMismatch,
         "Index 0", "Expected to decode Double but found a boolean instead."},
        {"2.5 into an Int", Dictionary{{"x", 2.5}, {"weights", Array{}}}, as(std::type_identity<Point>{}),
         K::dataCorrupted, "x", "Parsed property list number <2.5> does not fit in Int32."},
        {"70000 into UInt16", Array{70000}, as(std::type_identity<std::vector<std::uint16_t>>{}), K::dataCorrupted,
         "Index 0", "Parsed property list number <70000> does not fit in UInt16."},
        {"-1 into UInt64", Array{-1}, as(std::type_identity<std::vector<std::uint64_t>>{}), K::dataCorrupted,
         "Index 0", "does not fit in UInt64."},
        {"2^53+1 into Double", Array{(std::int64_t{1} << 53) + 1}, as(std::type_identity<std::vector<double>>{}),
         K::dataCorrupted, "Index 0", "does not fit in Double."},
        {"0.1 into Float", Array{0.1}, as(std::type_identity<std::vector<float>>{}), K::dataCorrupted, "Index 0",
         "does not fit in Float."},
        {"missing key", Dictionary{{"weights", Array{}}}, as(std::type_identity<Point>{}), K::keyNotFound, "(top level)",
         "No value associated with key \"x\"."},
        {"$null for a value", Dictionary{{"x", "$null"}, {"weights", Array{}}}, as(std::type_identity<Point>{}),
         K::valueNotFound, "x", "Expected Int32 value but found null instead."},
        {"not a dictionary", Array{}, as(std::type_identity<Point>{}), K::typeMismatch, "(top level)",
         "Expected to decode Dictionary<String, Any> but found an array instead."},
        {"two case keys", Dictionary{{"ask", Dictionary{}}, {"alwaysUse", Dictionary{{"_0", Dictionary{{"quit", Dictionary{}}}}}}},
         as(std::type_identity<Setting>{}), K::typeMismatch, "(top level)", "Invalid number of keys found, expected one."},
        {"no case key", Dictionary{{"note", 1}}, as(std::type_identity<Setting>{}), K::typeMismatch, "(top level)",
         "Invalid number of keys found, expected one."},
        {"nested case with two keys", Dictionary{{"alwaysUse", Dictionary{{"_0", Dictionary{{"quit", Dictionary{}}, {"runInBackground", Dictionary{}}}}}}},
         as(std::type_identity<Setting>{}), K::typeMismatch, "alwaysUse/_0", "Invalid number of keys found, expected one."},
        {"payload missing", Dictionary{{"alwaysUse", Dictionary{}}}, as(std::type_identity<Setting>{}), K::keyNotFound,
         "alwaysUse", "No value associated with key \"_0\"."},
        {"case value not a dictionary", Dictionary{{"ask", 1}}, as(std::type_identity<Setting>{}), K::typeMismatch,
         "ask", "found an integer instead."},
        {"date out of range", Array{Date{1e300}}, as(std::type_identity<std::vector<Time>>{}), K::dataCorrupted,
         "Index 0", "Date outside the range"},
    };
    // Descriptions are matched as substrings, so some cases give only the end of the message.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.decode(c.value);
            ADD_FAILURE() << "decoded";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), c.kind);
            EXPECT_EQ(describe(error.codingPath()), c.path);
            EXPECT_NE(error.debugDescription().find(c.description), std::string::npos) << error.debugDescription();
        }
    }

    // Reading past the end of an unkeyed container is valueNotFound, and the path names the
    // missing position: index 1 of a one-element array.
    const Value one = Array{1};
    // A Decoder built directly over a Value with an empty coding path, so paths start at the
    // array.
    UnkeyedDecodingContainer array = Decoder(one, {}).unkeyedContainer();
    array.decode<int>();
    try {
        array.decode<int>();
        FAIL();
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), K::valueNotFound);
        EXPECT_EQ(describe(error.codingPath()), "Index 1");
    }

    try {
        // An incomplete XML start reaches the caller as a DecodingError of kind dataCorrupted.
        PropertyListDecoder().decode<Point>(std::vector<std::uint8_t>{'<', '?', 'x', 'm', 'l'});
        FAIL();
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), K::dataCorrupted);
    }
}

// A scalar is refused at the top level, with the type and property-list kind in the message, while
// an empty array is accepted.
TEST(PlistCoder, TheTopLevelMustBeAContainer) {
    try {
        PropertyListEncoder().encode(5);
        FAIL();
    } catch (const EncodingError& error) {
        EXPECT_EQ(error.kind(), EncodingError::Kind::invalidValue);
        EXPECT_EQ(error.debugDescription(), "Top-level Int32 encoded as integer property list fragment.");
    }
    EXPECT_THROW(PropertyListEncoder().encode(std::string("x")), EncodingError);
    EXPECT_NO_THROW(PropertyListEncoder().encode(std::vector<int>{}));
    // Invalid UTF-8 does not encode, and the error names where it is.
    try {
        // The lone 0xFF byte is not valid UTF-8, and the error's coding path points at the label
        // key.
        PropertyListEncoder().encode(Point{1, "\xFF", {}});
        FAIL();
    } catch (const EncodingError& error) {
        EXPECT_EQ(describe(error.codingPath()), "label");
    }
}

// Containers taken earlier must keep writing into their own nodes after the parent gains 100 keys
// and the list 100 entries. "late" is written last, so its arrival under "first" shows that growth
// did not move or invalidate the nested node.
TEST(PlistCoder, NestedContainersStayValidWhileTheirParentGrows) {
    // The storage makes and owns the nodes; root comes from make() and is turned into a Value by
    // finish only after all writes.
    detail::EncodingStorage storage;
    detail::EncodingNode& root = storage.make();
    Encoder encoder(storage, root, {});
    KeyedEncodingContainer top = encoder.container();
    KeyedEncodingContainer first = top.nestedContainer("first");
    UnkeyedEncodingContainer list = top.nestedUnkeyedContainer("list");
    for (int i = 0; i < 100; ++i) {
        top.encode(i, "k" + std::to_string(i));
        list.encode(i);
    }
    first.encode(true, "late");
    const Value value = detail::EncodingStorage::finish(root);
    EXPECT_EQ(*value.ifDictionary()->find("first"), Value(Dictionary{{"late", true}}));
    EXPECT_EQ(value.ifDictionary()->find("list")->ifArray()->size(), 100u);
}
