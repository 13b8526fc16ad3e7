/*
 * Tests the binary property list codec, where writeBinary turns a Value into bplist00 bytes and
 * readBinary parses bytes back, throwing EncodingError or ParseError on failure. Small helpers
 * turn hex text into bytes, lay out documents by hand from raw objects and build nested arrays.
 * The tests compare exact encodings with fixed bytes and check round trips at numeric, size and
 * depth edges. They also feed the reader malformed, truncated and randomly mutated documents, and
 * check Dictionary ordering, replacement and equality.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "plist/BinaryReader.hpp"
#include "plist/BinaryWriter.hpp"
#include "plist/CodingError.hpp"

using namespace vx::plist;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Spaces are skipped and each pair of hex digits becomes one byte, so "11 0100" yields 11 01 00.
Bytes hex(std::string_view text) {
    Bytes out;
    std::string digits;
    for (char c : text) {
        if (c != ' ') {
            digits.push_back(c);
        }
    }
    // The i + 1 bound drops a lone trailing digit instead of reading past the string.
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// Takes the left operand by value, so neither argument is changed.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Lays out a document from raw objects: header, objects, offsets (1 byte while they fit, else 4), trailer
// (1-byte references).
Bytes craft(const std::vector<Bytes>& objects, std::uint64_t top = 0) {
    // For craft({hex("10 01")}) the object sits at 8, the one-byte offset table at 10, and the
    // 32-byte trailer gives offset size 1, reference size 1, count 1, top 0 and table 10, 43 bytes
    // in all.
    Bytes out = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<std::size_t> offsets;
    for (const Bytes& object : objects) {
        offsets.push_back(out.size());
        out.insert(out.end(), object.begin(), object.end());
    }
    const std::size_t table = out.size();
    // Every offset is below the table position, so a table starting before 256 guarantees all
    // offsets fit in one byte.
    const int offsetWidth = table < 256 ? 1 : 4;
    for (std::size_t offset : offsets) {
        for (int i = offsetWidth - 1; i >= 0; --i) {
            out.push_back(static_cast<std::uint8_t>(offset >> (8 * i)));
        }
    }
    Bytes trailer(32, 0);
    trailer[6] = static_cast<std::uint8_t>(offsetWidth);
    // References are always one byte, so crafted objects can refer only to indices 0 through 255.
    trailer[7] = 1;
    for (int i = 0; i < 8; ++i) {
        trailer[8 + i] = static_cast<std::uint8_t>(objects.size() >> (56 - 8 * i));
        trailer[16 + i] = static_cast<std::uint8_t>(top >> (56 - 8 * i));
        trailer[24 + i] = static_cast<std::uint8_t>(table >> (56 - 8 * i));
    }
    return out + trailer;
}

Value roundTrip(const Value& value) { return readBinary(writeBinary(value)); }

// depth counts arrays: nested(1) is one empty array and nested(512) is 512 arrays with the empty
// one innermost.
Value nested(std::size_t depth) {
    Value value = Array{};
    for (std::size_t i = 1; i < depth; ++i) {
        value = Array{value};
    }
    return value;
}

// Builds a UTC instant from a civil date through sys_days, plus an optional sub-day offset.
std::chrono::system_clock::time_point utc(int year, unsigned month, unsigned day, std::chrono::microseconds extra = {}) {
    using namespace std::chrono;
    return sys_days{std::chrono::year{year} / month / day} + extra;
}

} // namespace

// Integers take 1, 2 or 8 bytes, and 16 bytes with a zero high half above INT64_MAX. Non-ASCII
// strings are UTF-16 big-endian with the count in code units, so the emoji is two units. A count
// of 15 cannot sit in the marker nibble, so an integer object (10 0f) follows it.
TEST(PlistCodec, ScalarsRoundTripAtTheEdgesAndTakeTheirSmallestForm) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        Value value;
        const char* object; // the bytes of the top object, in hex
    };
    const Case cases[] = {
        {"0", 0, "10 00"},
        {"255", 255, "10 ff"},
        {"256", 256, "11 0100"},
        {"2^32", std::int64_t{1} << 32, "13 0000000100000000"},
        {"-1", -1, "13 ffffffffffffffff"},
        {"INT64_MIN", std::numeric_limits<std::int64_t>::min(), "13 8000000000000000"},
        {"2^63", std::uint64_t{1} << 63, "14 0000000000000000 8000000000000000"},
        {"UINT64_MAX", std::numeric_limits<std::uint64_t>::max(), "14 0000000000000000 ffffffffffffffff"},
        {"true", true, "09"},
        {"false", false, "08"},
        {"-0.0", -0.0, "23 8000000000000000"},
        {"NaN", nan, "23 7ff8000000000000"},
        {"+inf", inf, "23 7ff0000000000000"},
        {"-inf", -inf, "23 fff0000000000000"},
        {"empty string", "", "50"},
        {"é", "\xC3\xA9", "61 00e9"},
        {"emoji", "\xF0\x9F\x98\x80", "62 d83d de00"},
        {"NUL inside", std::string("a\0b", 3), "53 610062"},
        {"15 ASCII", "abcdefghijklmno", "5f 10 0f 6162636465666768696a6b6c6d6e6f"},
        {"empty data", Data{}, "40"},
        {"date 0", Date{0.0}, "33 0000000000000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = writeBinary(c.value);
        const Bytes object = hex(c.object);
        // Guards the slice below from reading past a document shorter than the expected object.
        ASSERT_GE(bytes.size(), 8 + object.size());
        EXPECT_EQ(Bytes(bytes.begin() + 8, bytes.begin() + 8 + static_cast<std::ptrdiff_t>(object.size())), object);
        EXPECT_EQ(roundTrip(c.value), c.value);
    }
}

TEST(PlistCodec, LargeValuesDatesAndDeepContainersRoundTrip) {
    Data mebibyte(1 << 20);
    for (std::size_t i = 0; i < mebibyte.size(); ++i) {
        // 131 is odd, so i * 131 modulo 256 visits every byte value once in each run of 256 bytes.
        mebibyte[i] = static_cast<std::uint8_t>(i * 131);
    }
    EXPECT_EQ(roundTrip(mebibyte), Value(mebibyte));

    using std::chrono::microseconds;
    // The times fall before, at and after the reference date 2001-01-01, with microsecond parts,
    // so timePoint must restore them exactly.
    for (const auto time : {utc(1901, 12, 14, microseconds(123457)), utc(1970, 1, 1, microseconds(250000)),
                            utc(2100, 2, 28, microseconds(999999)), utc(2001, 1, 1)}) {
        const Value date = Date::fromTimePoint(time);
        const Value back = roundTrip(date);
        ASSERT_NE(back.ifDate(), nullptr);
        EXPECT_EQ(back.ifDate()->timePoint(), time);
    }
    // 1970-01-01 is 978307200 seconds before the reference date, and 0.25 s later gives
    // -978307199.75.
    EXPECT_EQ(Date::fromTimePoint(utc(1970, 1, 1, microseconds(250000))).secondsSinceReferenceDate, -978307199.75);

    const Value deepest = nested(512);
    EXPECT_EQ(roundTrip(deepest), deepest);
    // 512 levels are the most the writer accepts, and one more throws.
    EXPECT_THROW(writeBinary(nested(513)), EncodingError);

    Dictionary many;
    for (int i = 0; i < 1000; ++i) {
        // 7919 is prime and shares no factor with 1000, so the 1000 keys are all distinct and
        // inserted out of numeric order. The loop below checks that decoding keeps that insertion
        // order.
        many.set("key" + std::to_string((i * 7919) % 1000), i);
    }
    const Value back = roundTrip(many);
    ASSERT_NE(back.ifDictionary(), nullptr);
    ASSERT_EQ(back.ifDictionary()->size(), 1000u);
    for (std::size_t i = 0; i < 1000; ++i) {
        EXPECT_EQ(back.ifDictionary()->entries()[i].first, many.entries()[i].first);
    }
}

// The dictionary refers to key object 1 and value object 2. The offsets come to 8, 8 + 3 = 11 and
// 11 + 5 = 16, and the table starts at 16 + 9 = 25 (0x19) after the 9-byte date.
TEST(PlistCodec, WritesTheFixedLayout) {
    EXPECT_EQ(writeBinary(Dictionary{{"date", Date{0.0}}}),
              hex("62706c6973743030 d10102 5464617465 330000000000000000 080b10"
                  "000000000000 01 01 0000000000000003 0000000000000000 0000000000000019"));

    // Keys before values, depth first; equal scalars once (1 and 1.0 apart), containers never shared:
    // the bytes of plistlib.dumps(value, fmt=FMT_BINARY, sort_keys=False).
    const Value value = Dictionary{{"a", Array{1, "a", Array{}}}, {"b", Array{}}, {"c", 0.5}, {"d", "\xC3\xA9"},
                                   {"e", 1}, {"f", Data{1}}, {"g", 1.0}, {"h", true}};
    EXPECT_EQ(writeBinary(value),
              hex("62706c6973743030d80102030405060708090c0d0e0a0f101151615162516351645165516651675168a30a010b1001a0"
                  "a0233fe00000000000006100e94101233ff00000000000000908191b1d1f21232527292d2f30313a3d3f4800000000"
                  "00000101000000000000001200000000000000000000000000000049"));

    // Reals are told apart by their bits, so -0.0 keeps its sign (plistlib would merge it with 0.0).
    EXPECT_EQ(writeBinary(Array{0.0, -0.0}),
              hex("62706c6973743030a20102230000000000000000238000000000000000080b14"
                  "000000000000010100000000000000030000000000000000000000000000001d"));
}

TEST(PlistCodec, RefusesInvalidUtf8) {
    // In order: a truncated sequence, an overlong encoding, an encoded UTF-16 surrogate, a code
    // point above U+10FFFF, and a byte that never appears in UTF-8.
    for (const char* text : {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "a\xFF"}) {
        EXPECT_THROW(writeBinary(Array{Value(text)}), EncodingError) << text;
    }
    try {
        writeBinary(Dictionary{{"list", Array{1, "\xFF"}}});
        FAIL();
    } catch (const EncodingError& error) {
        // The coding path names the dictionary key and then the array index of the bad string.
        EXPECT_EQ(describe(error.codingPath()), "list/Index 1");
    }
}

TEST(PlistCodec, RefusesMalformedDocuments) {
    const Bytes header = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    // A one-element array whose only reference points back at object 0, itself.
    Bytes selfArray = craft({hex("a1 00")});
    Bytes badOffset = craft({hex("10 01")});
    // Byte 10 is the single offset-table entry, pointed far past the objects.
    badOffset[10] = 0xF0;
    // Top object 1 does not exist when there is only one object.
    Bytes badTop = craft({hex("10 01")}, 1);
    Bytes wideOffsets = craft({hex("10 01")});
    // Counted from the end, byte 26 is trailer byte 6, the offset size. Byte 25 below is the
    // reference size, and the last byte is the low byte of the table position.
    wideOffsets[wideOffsets.size() - 26] = 9;
    Bytes zeroReferences = craft({hex("10 01")});
    zeroReferences[zeroReferences.size() - 25] = 0;
    Bytes tableOutside = craft({hex("10 01")});
    tableOutside[tableOutside.size() - 1] = 0xF0;
    Bytes tooManyObjects = craft({hex("10 01")});
    tooManyObjects[tooManyObjects.size() - 17] = 0x40; // 64 objects, one offset

    // Each array refers twice to the next: 2^30 values once expanded.
    std::vector<Bytes> doubling;
    // Object i is a two-element array that refers twice to object i + 1, and object 30 is the
    // integer 1.
    for (int i = 0; i < 30; ++i) {
        doubling.push_back(Bytes{0xA2, static_cast<std::uint8_t>(i + 1), static_cast<std::uint8_t>(i + 1)});
    }
    doubling.push_back(hex("10 01"));

    // An array of 255 references to an array of 255 references to one 5,000-byte data object: 5 KB that
    // decode to 325 MB, with fewer values than the value bound.
    Bytes fanOut = hex("af 10 ff");
    fanOut.insert(fanOut.end(), 255, 1);
    Bytes fanOutAgain = hex("af 10 ff");
    fanOutAgain.insert(fanOutAgain.end(), 255, 2);
    Bytes shared = hex("4f 11 1388");
    shared.insert(shared.end(), 5000, 'x');

    // 513 nested arrays need 2-byte offsets and references: written by hand.
    Bytes deep = header;
    std::vector<std::size_t> offsets;
    for (int i = 0; i < 513; ++i) {
        offsets.push_back(deep.size());
        if (i < 512) {
            deep.push_back(0xA1);
            deep.push_back(static_cast<std::uint8_t>((i + 1) >> 8));
            deep.push_back(static_cast<std::uint8_t>(i + 1));
        } else {
            deep.push_back(0xA0);
        }
    }
    const std::size_t table = deep.size();
    for (std::size_t offset : offsets) {
        deep.push_back(static_cast<std::uint8_t>(offset >> 8));
        deep.push_back(static_cast<std::uint8_t>(offset));
    }
    deep = deep + hex("000000000000 02 02 0000000000000201 0000000000000000");
    for (int i = 0; i < 8; ++i) {
        deep.push_back(static_cast<std::uint8_t>(table >> (56 - 8 * i)));
    }

    struct Case {
        const char* name;
        Bytes bytes;
        const char* what;
    };
    // Each case's text must occur within the ParseError message. "length not an integer" puts a
    // real marker where the extended length belongs. "array count past the end" claims 255
    // references but holds one. The 16-byte cases lie above UINT64_MAX and below INT64_MIN.
    const std::vector<Case> cases = {
        {"empty", {}, "no bplist00 header"},
        {"XML", Bytes{'<', '?', 'x', 'm', 'l', ' ', 'v', 'e', 'r'}, "no bplist00 header"},
        {"header only", header, "too short"},
        {"offset size 9", wideOffsets, "offset size"},
        {"reference size 0", zeroReferences, "reference size"},
        {"table outside", tableOutside, "offset table offset"},
        {"object count past the table", tooManyObjects, "object count"},
        {"top object outside", badTop, "top object"},
        {"object offset outside", badOffset, "outside the object area"},
        {"reference outside", craft({hex("a1 05")}), "reference 5"},
        {"length past the end", craft({hex("4f 13 ffffffffffffffff")}), "runs past"},
        {"length not an integer", craft({hex("4f 23")}), "length is not"},
        {"string past the end", craft({hex("55 6162")}), "runs past"},
        {"array count past the end", craft({hex("af 10 ff 00")}), "runs past"},
        {"reference cycle", selfArray, "reference cycle"},
        {"cycle through a dictionary", craft({hex("d1 01 00"), hex("5161")}), "reference cycle"},
        {"nesting 513", deep, "deeper than 512"},
        {"shared references", craft(doubling), "1000000 values"},
        {"shared data", craft({fanOut, fanOutAgain, shared}), "256 MiB"},
        {"16-byte integer", craft({hex("14 0000000000000001 0000000000000000")}), "16-byte integer"},
        {"16-byte negative too small", craft({hex("14 ffffffffffffffff 0000000000000000")}), "16-byte integer"},
        {"non-ASCII in ASCII", craft({hex("52 61e9")}), "non-ASCII"},
        {"unpaired high surrogate", craft({hex("61 d83d")}), "unpaired surrogate"},
        {"unpaired low surrogate", craft({hex("62 de00 0061")}), "unpaired surrogate"},
        {"integer key", craft({hex("d1 01 01"), hex("10 01")}), "key is not a string"},
        {"null", craft({hex("00")}), "null marker"},
        {"fill", craft({hex("0f")}), "fill marker"},
        {"UID", craft({hex("80 01")}), "UID marker"},
        {"set", craft({hex("c0")}), "set marker"},
        {"unknown marker", craft({hex("70")}), "unknown marker"},
        {"1-byte real", craft({hex("20 00")}), "real of unsupported size"},
        {"32-byte integer", craft({hex("15 00")}), "integer of unsupported size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            readBinary(c.bytes);
            ADD_FAILURE() << "parsed";
        } catch (const ParseError& error) {
            EXPECT_NE(std::string(error.what()).find(c.what), std::string::npos) << error.what();
        }
    }
    // A document one byte above maxDocumentSize.
    const Bytes huge(maxDocumentSize + 1, 0);
    EXPECT_THROW(readBinary(huge), ParseError);
}

TEST(PlistCodec, ReadsWhatOtherWritersMayWrite) {
    // 4-byte reals, small negative 16-byte integers, a repeated key whose last value wins in the first place,
    // and a length given by an integer object.
    const Value read = readBinary(craft({hex("d3 01 02 01 03 04 05"), hex("5161"), hex("5162"), hex("22 3fc00000"),
                                          hex("14 ffffffffffffffff fffffffffffffffe"), hex("4f 10 02 abcd")}));
    EXPECT_EQ(read, Value(Dictionary{{"a", Data{0xAB, 0xCD}}, {"b", -2}}));
    EXPECT_EQ(read.ifDictionary()->entries()[0].first, "a");
    EXPECT_EQ(readBinary(craft({hex("22 3fc00000")})), Value(1.5));
}

TEST(PlistCodec, EveryPrefixOfADocumentIsRefused) {
    const Bytes full = writeBinary(Dictionary{{"name", "\xC3\xA9t\xC3\xA9"}, {"list", Array{1, 2.5, true, Data{1, 2}}},
                                              {"when", Date{12.5}}, {"big", std::uint64_t{1} << 63}});
    ASSERT_NO_THROW(readBinary(full));
    // Each n from 0 to one short of the full size cuts off part of the trailer the reader needs.
    for (std::size_t n = 0; n < full.size(); ++n) {
        EXPECT_THROW(readBinary(std::span(full.data(), n)), ParseError) << n;
    }
}

TEST(PlistCodec, RandomMutationsYieldValuesOrParseErrors) {
    const std::vector<Bytes> seeds = {
        writeBinary(Dictionary{{"name", "\xC3\xA9t\xC3\xA9"}, {"list", Array{1, 2.5, true, Data{1, 2}}},
                               {"when", Date{12.5}}, {"big", std::uint64_t{1} << 63}, {"nested", Array{Array{Array{}}}}}),
        writeBinary(Array{"a", "a", "b", Dictionary{{"a", 1}}, -1, std::int64_t{1} << 40}),
    };
    // A fixed seed makes every run apply the same mutations.
    std::mt19937 random(20261216);
    std::size_t parsed = 0;
    for (int round = 0; round < 10'000; ++round) {
        Bytes bytes = seeds[static_cast<std::size_t>(round) % seeds.size()];
        // Each round makes one to four edits: overwrite a byte, flip one bit, insert a byte, or
        // erase one.
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits; ++e) {
            const std::size_t at = random() % bytes.size();
            switch (random() % 4) {
            case 0: bytes[at] = static_cast<std::uint8_t>(random()); break;
            case 1: bytes[at] ^= static_cast<std::uint8_t>(1u << (random() % 8)); break;
            case 2: bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(random())); break;
            default:
                // Erasing only while more than one byte remains keeps the buffer non-empty, so the
                // modulo that picks the next position never divides by zero.
                if (bytes.size() > 1) {
                    bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at));
                }
            }
        }
        // Only ParseError is caught, so any other exception fails the test. The count below checks
        // that some mutated documents still decode.
        try {
            readBinary(bytes);
            ++parsed;
        } catch (const ParseError&) {
        }
    }
    EXPECT_GT(parsed, 0u);
}

TEST(PlistValue, DictionaryKeepsOrderReplacesInPlaceAndFindsThroughItsIndex) {
    Dictionary dictionary;
    for (int i = 0; i < 40; ++i) {
        dictionary.set("k" + std::to_string(i), i);
    }
    // Setting an existing key replaces its value at position 3 instead of appending it.
    dictionary.set("k3", "three");
    EXPECT_EQ(dictionary.entries()[3].first, "k3");
    EXPECT_EQ(*dictionary.find("k3"), Value("three"));
    EXPECT_TRUE(dictionary.erase("k0"));
    EXPECT_FALSE(dictionary.erase("k0"));
    EXPECT_EQ(dictionary.size(), 39u);
    // Erasing k0 shifts every later entry, and each remaining key must still be found afterwards.
    for (int i = 1; i < 40; ++i) {
        ASSERT_NE(dictionary.find("k" + std::to_string(i)), nullptr) << i;
    }
    dictionary.set("new", 1);
    EXPECT_EQ(dictionary.entries().back().first, "new");
    // Equal whatever the order.
    EXPECT_EQ((Dictionary{{"a", 1}, {"b", 2}}), (Dictionary{{"b", 2}, {"a", 1}}));
    // Equality ignores entry order but tells the integer 1 apart from the real 1.0.
    EXPECT_NE((Dictionary{{"a", 1}}), (Dictionary{{"a", 1.0}}));
}
