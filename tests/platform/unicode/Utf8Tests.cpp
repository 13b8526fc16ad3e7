#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "unicode/Utf8.hpp"

namespace {

using vx::unicode::appendUtf8;
using vx::unicode::decodeUtf8;
using Kind = vx::unicode::Utf8Sequence::Kind;

// The sequence at the start of each text: well-formed at the edges of each length, and ill-formed in each way,
// with the maximal subpart that one U+FFFD stands for.
TEST(Utf8, ReadsTheSequenceAtTheStart) {
    struct Case {
        std::string_view bytes;
        Kind kind;
        std::size_t length;
        char32_t code;
    };
    const Case cases[] = {
        {"A", Kind::valid, 1, U'A'},
        {std::string_view("\0", 1), Kind::valid, 1, 0},
        {"\x7F", Kind::valid, 1, 0x7F},
        {"\xC2\x80", Kind::valid, 2, 0x80},
        {"\xDF\xBF", Kind::valid, 2, 0x7FF},
        {"\xE0\xA0\x80", Kind::valid, 3, 0x800},
        {"\xED\x9F\xBF", Kind::valid, 3, 0xD7FF},
        {"\xEE\x80\x80", Kind::valid, 3, 0xE000},
        {"\xEF\xBF\xBF", Kind::valid, 3, 0xFFFF},
        {"\xF0\x90\x80\x80", Kind::valid, 4, 0x10000},
        {"\xF4\x8F\xBF\xBFx", Kind::valid, 4, 0x10FFFF},
        {"\x80", Kind::invalid, 1, 0},              // a lone continuation byte
        {"\xC0\x80", Kind::invalid, 1, 0},          // overlong: C0 and C1 never start a sequence
        {"\xC1\xBF", Kind::invalid, 1, 0},
        {"\xE0\x80\x80", Kind::invalid, 1, 0},      // overlong
        {"\xED\xA0\x80", Kind::invalid, 1, 0},      // a surrogate
        {"\xF0\x80\x80\x80", Kind::invalid, 1, 0},  // overlong
        {"\xF4\x90\x80\x80", Kind::invalid, 1, 0},  // above U+10FFFF
        {"\xF5\x80", Kind::invalid, 1, 0},
        {"\xFF", Kind::invalid, 1, 0},
        {"\xC2" "A", Kind::invalid, 1, 0},          // cut short by the next character
        {"\xE2\x82" "A", Kind::invalid, 2, 0},
        {"\xF0\x9F\x98" "A", Kind::invalid, 3, 0},
        {"\xC2", Kind::truncated, 1, 0},            // cut short by the end of the bytes
        {"\xE2\x82", Kind::truncated, 2, 0},
        {"\xF0\x9F\x98", Kind::truncated, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        const auto sequence = decodeUtf8(c.bytes);
        EXPECT_EQ(sequence.kind, c.kind);
        EXPECT_EQ(sequence.length, c.length);
        if (c.kind == Kind::valid) {
            EXPECT_EQ(static_cast<std::uint32_t>(sequence.code), static_cast<std::uint32_t>(c.code));
        }
    }
}

// Every scalar value is written in its shortest form and read back from it; the surrogates are no scalar
// values, and their three-byte forms are ill-formed.
TEST(Utf8, EveryScalarValueRoundTrips) {
    std::string bytes;
    for (char32_t code = 0; code <= 0x10FFFF; ++code) {
        bytes.clear();
        appendUtf8(bytes, code);
        const std::size_t expected = code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
        const auto hex = static_cast<std::uint32_t>(code);
        ASSERT_EQ(bytes.size(), expected) << std::hex << hex;
        const auto sequence = decodeUtf8(bytes);
        if (code >= 0xD800 && code <= 0xDFFF) {
            ASSERT_EQ(sequence.kind, Kind::invalid) << std::hex << hex;
            ASSERT_EQ(sequence.length, 1u) << std::hex << hex;
            continue;
        }
        ASSERT_EQ(sequence.kind, Kind::valid) << std::hex << hex;
        ASSERT_EQ(sequence.length, expected) << std::hex << hex;
        ASSERT_EQ(static_cast<std::uint32_t>(sequence.code), hex);
    }
}

// Every two-byte start: the first byte decides alone whether a sequence can start, and with which second bytes.
TEST(Utf8, EveryFirstAndSecondByte) {
    for (unsigned first = 0; first < 256; ++first) {
        for (unsigned second = 0; second < 256; ++second) {
            const unsigned char bytes[] = {static_cast<unsigned char>(first), static_cast<unsigned char>(second)};
            const auto sequence = decodeUtf8(bytes, 2);
            const bool starts = first < 0x80 || (first >= 0xC2 && first <= 0xF4);
            const unsigned char low = first == 0xE0 ? 0xA0 : first == 0xF0 ? 0x90 : 0x80;
            const unsigned char high = first == 0xED ? 0x9F : first == 0xF4 ? 0x8F : 0xBF;
            const bool fits = second >= low && second <= high;
            SCOPED_TRACE(std::to_string(first) + " " + std::to_string(second));
            if (first < 0x80) {
                EXPECT_EQ(sequence.kind, Kind::valid);
                EXPECT_EQ(sequence.length, 1u);
            } else if (!starts || !fits) {
                EXPECT_EQ(sequence.kind, Kind::invalid);
                EXPECT_EQ(sequence.length, 1u);
            } else if (first <= 0xDF) {
                EXPECT_EQ(sequence.kind, Kind::valid);
                EXPECT_EQ(sequence.length, 2u);
            } else {
                EXPECT_EQ(sequence.kind, Kind::truncated);
                EXPECT_EQ(sequence.length, 2u);
            }
        }
    }
}

}  // namespace
