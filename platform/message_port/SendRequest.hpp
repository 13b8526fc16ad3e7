#pragma once

#include "message_port/SocketIo.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vx::msgport {

// The platform's public status numbers.
enum class SendStatus : std::int32_t {
    success = 0,
    sendTimeout = -1,
    receiveTimeout = -2,
    // Nothing was sent: no port directory or socket file, nobody listening (a stale file), an empty name,
    // or a listener that runs as another user (checked with SO_PEERCRED before anything is sent).
    portInvalid = -3,
    transportError = -4,
    // The request went out, but the server closed the connection without a reply.
    becameInvalid = -5,
};

struct SendResult {
    SendStatus status = SendStatus::success;
    // Only with success; absent when the server answered without data (distinct from empty data).
    std::optional<std::vector<std::uint8_t>> reply;

    std::int32_t code() const noexcept { return static_cast<std::int32_t>(status); }
};

// Sends one request on a connection of its own and waits plainly (no run loop) for the reply.
// Each time-out counts only time in which the server makes no progress: `sendTimeout` bounds the wait to
// connect and then each wait for the server to take more of the request, `receiveTimeout` the wait for
// the first byte of the reply (the server's handling included) and then each wait for more of it. A slow
// but steady server may so take as long as it needs; the server reading what the socket holds of the
// request is progress too. One that stops is given up a time-out after it stopped.
// An absent payload and an empty one are told apart on the wire. Never throws.
SendResult sendRequest(std::string_view name, std::int32_t messageId,
                       std::optional<std::span<const std::uint8_t>> payload, Seconds sendTimeout,
                       Seconds receiveTimeout);

} // namespace vx::msgport
