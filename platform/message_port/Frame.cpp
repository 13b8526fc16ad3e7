/*
 * Encodes and decodes the fixed-size request and reply headers in little-endian byte order;
 * decoding checks the magic, then the version, flags and length through validBody, and returns
 * nothing for any header that fails.
 */
#include "message_port/Frame.hpp"

#include <cstring>

namespace vx::msgport {

namespace {

constexpr std::uint8_t requestMagic[4] = {'M', 'P', 'R', 'Q'};
constexpr std::uint8_t replyMagic[4] = {'M', 'P', 'R', 'P'};

// Low byte first: 0x0102 is stored as 02 01.
void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint32_t get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

bool validBody(std::uint16_t version, std::uint16_t flags, std::uint32_t length) {
    if (version != frameVersion || (flags & ~flagDataPresent) != 0 || length > maxFrameDataSize) {
        return false;
    }
    // A length is allowed only with the data-present flag: flags 0 with length 5 is rejected,
    // while the flag with length 0 is accepted and means present but empty.
    return (flags & flagDataPresent) != 0 || length == 0;
}

} // namespace

std::array<std::uint8_t, requestHeaderSize> encodeRequestHeader(const RequestHeader& header) noexcept {
    std::array<std::uint8_t, requestHeaderSize> out{};
    std::memcpy(out.data(), requestMagic, 4);
    put16(out.data() + 4, frameVersion);
    put16(out.data() + 6, header.hasPayload ? flagDataPresent : 0);
    // The id goes through uint32 here and back to int32 on decode, so a negative id such as -1
    // travels as FF FF FF FF and comes back unchanged.
    put32(out.data() + 8, static_cast<std::uint32_t>(header.messageId));
    // Without a payload the length is written as 0 whatever header.length holds, which keeps the
    // header valid for validBody.
    put32(out.data() + 12, header.hasPayload ? header.length : 0);
    return out;
}

std::array<std::uint8_t, replyHeaderSize> encodeReplyHeader(const ReplyHeader& header) noexcept {
    std::array<std::uint8_t, replyHeaderSize> out{};
    std::memcpy(out.data(), replyMagic, 4);
    put16(out.data() + 4, frameVersion);
    put16(out.data() + 6, header.hasData ? flagDataPresent : 0);
    put32(out.data() + 8, header.hasData ? header.length : 0);
    return out;
}

std::optional<RequestHeader> decodeRequestHeader(std::span<const std::uint8_t, requestHeaderSize> bytes) noexcept {
    const std::uint8_t* p = bytes.data();
    // The magic alone tells a request from a reply, so a reply header offered here fails this
    // check.
    if (std::memcmp(p, requestMagic, 4) != 0) {
        return std::nullopt;
    }
    const std::uint16_t flags = get16(p + 6);
    const std::uint32_t length = get32(p + 12);
    if (!validBody(get16(p + 4), flags, length)) {
        return std::nullopt;
    }
    return RequestHeader{static_cast<std::int32_t>(get32(p + 8)), (flags & flagDataPresent) != 0, length};
}

std::optional<ReplyHeader> decodeReplyHeader(std::span<const std::uint8_t, replyHeaderSize> bytes) noexcept {
    const std::uint8_t* p = bytes.data();
    if (std::memcmp(p, replyMagic, 4) != 0) {
        return std::nullopt;
    }
    const std::uint16_t flags = get16(p + 6);
    const std::uint32_t length = get32(p + 8);
    if (!validBody(get16(p + 4), flags, length)) {
        return std::nullopt;
    }
    return ReplyHeader{(flags & flagDataPresent) != 0, length};
}

} // namespace vx::msgport
