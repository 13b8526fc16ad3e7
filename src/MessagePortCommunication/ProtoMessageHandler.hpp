#pragma once

#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "MessagePortCommunication/MessagePortMessageHandler.hpp"
#include "MessagePortCommunication/ProtoRequestHandler.hpp"

namespace vx {

// Adapts a typed request handler to a server: parses the payload as its Request, hands it over and
// serialises the Response as the reply.
template <ProtoRequestHandler H>
class ProtoMessageHandler : public MessagePortMessageHandler {
public:
    using Request = typename H::Request;
    using Response = typename H::Response;

    explicit ProtoMessageHandler(H handler) : handler(std::move(handler)) {}

    H handler;

    // The message id is not looked at: any id is handled alike. No payload, a payload that is not a
    // Request, no Response, or a Response that cannot be serialised: no reply data.
    std::optional<MessagePorts::Bytes> handle(std::int32_t /*messageID*/,
                                              std::optional<MessagePorts::Bytes> data) override {
        if (!data) {
            return std::nullopt;
        }
        std::optional<Request> request =
            MessagePorts::parsedOrNone<Request>(std::span<const std::uint8_t>(data->data(), data->size()));
        if (!request) {
            return std::nullopt;
        }
        std::optional<Response> response = handler.handle(*request);
        if (!response) {
            return std::nullopt;
        }
        return MessagePorts::serializedOrNone(*response);
    }
};

template <ProtoRequestHandler H>
std::shared_ptr<ProtoMessageHandler<H>> makeProtoMessageHandler(H handler) {
    return std::make_shared<ProtoMessageHandler<H>>(std::move(handler));
}

}  // namespace vx
