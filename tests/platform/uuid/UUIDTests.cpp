/*
 * Tests of vx::UUID: parsing the 36-character hyphenated text in either case and showing it in
 * upper case, the 16 bytes in text order, equality and hashing by bytes, and random identifiers
 * that carry the version-four and RFC 4122 variant bits and differ from one another.
 */
#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "uuid/UUID.hpp"

using vx::UUID;

TEST(UUID, TextsParseAndShowInUpperCase) {
    struct Case {
        std::string text;
        std::string shown;  // empty: refused
    };
    // Refused: empty text, no hyphens, one digit short, one digit too many, a non-hex digit,
    // braces, and a text of the right length whose last character is NUL, so length alone does not
    // pass.
    const std::vector<Case> cases = {
        {"00000000-0000-0000-0000-000000000000", "00000000-0000-0000-0000-000000000000"},
        {"e621e1f8-c36c-495a-93fc-0c247a3e6e5f", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"},
        {"E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"},
        {"", ""},
        {"E621E1F8C36C495A93FC0C247A3E6E5F", ""},
        {"E621E1F8-C36C-495A-93FC-0C247A3E6E5", ""},
        {"E621E1F8-C36C-495A-93FC-0C247A3E6E5F0", ""},
        {"G621E1F8-C36C-495A-93FC-0C247A3E6E5F", ""},
        {"{E621E1F8-C36C-495A-93FC-0C247A3E6E5}", ""},
        {std::string("E621E1F8-C36C-495A-93FC-0C247A3E6E5\0", 36), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<UUID> parsed = UUID::fromString(c.text);
        if (c.shown.empty()) {
            EXPECT_EQ(parsed, std::nullopt);
        } else {
            ASSERT_TRUE(parsed.has_value());
            EXPECT_EQ(parsed->uuidString(), c.shown);
        }
    }
}

TEST(UUID, BytesEqualityAndHash) {
    // A default UUID equals the one parsed from all zeros.
    const UUID zero;
    EXPECT_EQ(UUID::fromString("00000000-0000-0000-0000-000000000000"), zero);
    const UUID id = *UUID::fromString("00112233-4455-6677-8899-AABBCCDDEEFF");
    // Each pair of hex digits, read left to right, gives one byte.
    EXPECT_EQ(id.bytes(), (UUID::Bytes{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC,
                                       0xDD, 0xEE, 0xFF}));
    EXPECT_EQ(UUID(id.bytes()), id);
    EXPECT_NE(id, zero);
    const std::unordered_set<UUID> set{zero, id, UUID(id.bytes())};
    EXPECT_EQ(set.size(), 2u);
}

TEST(UUID, RandomIdentifiersAreVersionFourAndDiffer) {
    std::unordered_set<UUID> seen;
    for (int i = 0; i < 100; ++i) {
        const UUID id = UUID::random();
        // The high nibble of byte 6 is the version, 4; the top two bits of byte 8 must be binary
        // 10.
        EXPECT_EQ(id.bytes()[6] >> 4, 4) << id.uuidString();
        EXPECT_EQ(id.bytes()[8] & 0xC0, 0x80) << id.uuidString();  // the RFC 4122 variant
        EXPECT_EQ(UUID::fromString(id.uuidString()), id);
        seen.insert(id);
    }
    // All 100 must be distinct; a repeat fails the test.
    EXPECT_EQ(seen.size(), 100u);
}
