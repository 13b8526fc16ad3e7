#pragma once

#include <optional>
#include <span>
#include <utility>

#include "MessagePortCommunication/MessagePortsClient.hpp"
#include "MessagePortCommunication/ProtoMessage.hpp"

namespace vx::MessagePorts {

// Sends Protocol Buffers requests through a Client and reads the replies as responses. Reports no
// errors: no port, a time-out, a request that cannot be serialised, a missing reply or one that does
// not parse all give an absent Response.
template <ProtoMessage Req, ProtoMessage Resp>
struct ProtoClient {
    using Request = Req;
    using Response = Resp;

    explicit ProtoClient(Client client) : client(std::move(client)) {}

    Client client;

    // Blocking, as Client::request; never throws.
    std::optional<Resp> request(const Req& message) const noexcept {
        const std::optional<Bytes> payload = serializedOrNone(message);
        if (!payload) {
            return std::nullopt;
        }
        std::optional<Bytes> reply;
        try {
            reply = client.request(payload);
        } catch (const std::exception&) {
            return std::nullopt;
        }
        return parsedReply(reply);
    }

    // The reply read as Response; absent for no reply and for bytes that are not a Response.
    static std::optional<Resp> parsedReply(const std::optional<Bytes>& reply) noexcept {
        if (!reply) {
            return std::nullopt;
        }
        return parsedOrNone<Resp>(std::span<const std::uint8_t>(reply->data(), reply->size()));
    }
};

}  // namespace vx::MessagePorts
