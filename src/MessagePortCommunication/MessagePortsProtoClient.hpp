#pragma once

#include <optional>
#include <span>
#include <utility>

#include "MessagePortCommunication/MessagePortsClient.hpp"
#include "MessagePortCommunication/ProtoMessage.hpp"
#include "Util/Combine/Single.hpp"
#include "combine/Catch.hpp"
#include "combine/Map.hpp"
#include "combine/Never.hpp"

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

    // Client::send with the serialised request; the stream sends one Response (or its absence) and
    // finishes, on the run loop that was current at the call. A request that cannot be serialised is
    // not sent and gives an absent Response at once.
    Publishers::Single<std::optional<Resp>, combine::Never> send(const Req& message) const {
        return sendSerialized(serializedOrNone(message));
    }
    // The same for a request given up, which may move its contents into the wire form.
    Publishers::Single<std::optional<Resp>, combine::Never> send(Req&& message) const {
        return sendSerialized(serializedOrNone(std::move(message)));
    }

    // The reply read as Response; absent for no reply and for bytes that are not a Response.
    static std::optional<Resp> parsedReply(const std::optional<Bytes>& reply) noexcept {
        if (!reply) {
            return std::nullopt;
        }
        return parsedOrNone<Resp>(std::span<const std::uint8_t>(reply->data(), reply->size()));
    }

private:
    Publishers::Single<std::optional<Resp>, combine::Never> sendSerialized(std::optional<Bytes> payload) const {
        using Out = std::optional<Resp>;
        if (!payload) {
            return Publishers::Single<Out, combine::Never>::just(std::nullopt);
        }
        return client.send(std::move(payload)) | combine::replaceError(std::optional<Bytes>()) |
               combine::map([](const std::optional<Bytes>& reply) -> Out { return parsedReply(reply); }) |
               asSingle();
    }
};

}  // namespace vx::MessagePorts
