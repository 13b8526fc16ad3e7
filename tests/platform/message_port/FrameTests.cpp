/*
 * Checks the fixed-size request and reply headers: their exact little-endian byte layout, a round
 * trip through the decoders, and which malformed request headers the decoder refuses.
 */
#include "message_port/Frame.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace vx::msgport;

TEST(Frame, HeadersAreLittleEndianWithMagic) {
    // Request layout is "MPRQ", then version 1 and flags as two bytes each, then messageId in four
    // bytes (-2 gives FE FF FF FF), then the payload length (0x01020304 gives 4, 3, 2, 1).
    const auto request = encodeRequestHeader({-2, true, 0x01020304});
    const std::vector<std::uint8_t> expectedRequest = {'M', 'P', 'R', 'Q', 1, 0, 1, 0, 0xFE, 0xFF, 0xFF, 0xFF,
                                                       4,   3,   2,   1};
    EXPECT_EQ(std::vector<std::uint8_t>(request.begin(), request.end()), expectedRequest);

    const auto absent = encodeRequestHeader({7, false, 0});
    const std::vector<std::uint8_t> expectedAbsent = {'M', 'P', 'R', 'Q', 1, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<std::uint8_t>(absent.begin(), absent.end()), expectedAbsent);

    // The reply header has the same shape but only a data length after the flags, 12 bytes in all.
    const auto reply = encodeReplyHeader({true, 3});
    const std::vector<std::uint8_t> expectedReply = {'M', 'P', 'R', 'P', 1, 0, 1, 0, 3, 0, 0, 0};
    EXPECT_EQ(std::vector<std::uint8_t>(reply.begin(), reply.end()), expectedReply);

    const auto decoded = decodeRequestHeader(request);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->messageId, -2);
    EXPECT_TRUE(decoded->hasPayload);
    EXPECT_EQ(decoded->length, 0x01020304u);
    const auto decodedReply = decodeReplyHeader(reply);
    ASSERT_TRUE(decodedReply);
    EXPECT_TRUE(decodedReply->hasData);
    EXPECT_EQ(decodedReply->length, 3u);
}

TEST(Frame, MalformedHeadersAreRefused) {
    struct Case {
        const char* what;
        std::array<std::uint8_t, requestHeaderSize> bytes;
    };
    // Each header differs from a valid one in one field. Flags 3 sets a bit beyond the payload
    // bit, and length bytes 1, 0, 0, 4 read as 0x04000001, one past 64 MiB.
    const Case cases[] = {
        {"bad magic", {'M', 'P', 'R', 'X', 1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
        {"reply magic", {'M', 'P', 'R', 'P', 1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
        {"version 2", {'M', 'P', 'R', 'Q', 2, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
        {"unknown flag", {'M', 'P', 'R', 'Q', 1, 0, 3, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
        {"length without payload", {'M', 'P', 'R', 'Q', 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}},
        {"64 MiB + 1", {'M', 'P', 'R', 'Q', 1, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0, 4}},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(decodeRequestHeader(c.bytes)) << c.what;
    }
    // Length bytes 0, 0, 0, 4 read as 0x04000000, so the 64 MiB cap is inclusive.
    const std::array<std::uint8_t, requestHeaderSize> cap = {'M', 'P', 'R', 'Q', 1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 4};
    EXPECT_TRUE(decodeRequestHeader(cap)) << "exactly 64 MiB is allowed";
    // A reply decoder refuses the request magic, so the two header kinds cannot be taken for each
    // other.
    const std::array<std::uint8_t, replyHeaderSize> badReply = {'M', 'P', 'R', 'Q', 1, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(decodeReplyHeader(badReply));
}
