#pragma once

#include <concepts>
#include <functional>
#include <optional>
#include <utility>

#include "MessagePortCommunication/ProtoMessage.hpp"

namespace vx {

// Handles one typed request: the desktop application supplies the conformer.
template <class H>
concept ProtoRequestHandler =
    MessagePorts::ProtoMessage<typename H::Request> && MessagePorts::ProtoMessage<typename H::Response> &&
    requires(H& handler, const typename H::Request& request) {
        { handler.handle(request) } -> std::same_as<std::optional<typename H::Response>>;
    };

// A request handler made from a function, for tools and tests.
template <MessagePorts::ProtoMessage Req, MessagePorts::ProtoMessage Resp>
struct ProtoRequestHandlerFunction {
    using Request = Req;
    using Response = Resp;

    std::function<std::optional<Resp>(const Req&)> body;

    std::optional<Resp> handle(const Req& request) { return body ? body(request) : std::nullopt; }
};

}  // namespace vx
