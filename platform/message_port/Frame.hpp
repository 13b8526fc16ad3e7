#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace vx::msgport {

// The wire framing every peer speaks, in any language. Integers are little-endian.
//   request: "MPRQ", u16 version, u16 flags (bit 0: payload present), i32 message id, u32 length, payload
//   reply:   "MPRP", u16 version, u16 flags (bit 0: data present), u32 length, data
// One request and one reply per connection.
inline constexpr std::uint16_t frameVersion = 1;
inline constexpr std::uint16_t flagDataPresent = 0x0001;
inline constexpr std::uint32_t maxFrameDataSize = 64u * 1024u * 1024u;
inline constexpr std::size_t requestHeaderSize = 16;
inline constexpr std::size_t replyHeaderSize = 12;

struct RequestHeader {
    std::int32_t messageId = 0;
    bool hasPayload = false;
    std::uint32_t length = 0;
};

struct ReplyHeader {
    bool hasData = false;
    std::uint32_t length = 0;
};

std::array<std::uint8_t, requestHeaderSize> encodeRequestHeader(const RequestHeader& header) noexcept;
std::array<std::uint8_t, replyHeaderSize> encodeReplyHeader(const ReplyHeader& header) noexcept;

// Absent for a malformed header: wrong magic or version, unknown flags, a length without the
// present flag, or a length above maxFrameDataSize.
std::optional<RequestHeader> decodeRequestHeader(std::span<const std::uint8_t, requestHeaderSize> bytes) noexcept;
std::optional<ReplyHeader> decodeReplyHeader(std::span<const std::uint8_t, replyHeaderSize> bytes) noexcept;

} // namespace vx::msgport
