#pragma once

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include "MessagePortCommunication/MessagePortsProtoClientProtocol.hpp"
#include "MessagePortCommunication/ProtoMessage.hpp"

namespace vx::MessagePorts {

// Any Protocol Buffers client of these message types, behind two functions; each keeps its own copy of
// the wrapped client. Calls read as on the client itself: `any.request(r)`, `any.send(r)`.
template <ProtoMessage Req, ProtoMessage Resp>
struct AnyProtoClient {
    using Request = Req;
    using Response = Resp;

    std::function<std::optional<Resp>(const Req&)> request;
    std::function<Publishers::Single<std::optional<Resp>, combine::Never>(const Req&)> send;

    template <MessagePortsProtoClientProtocol C>
        requires(!std::is_same_v<C, AnyProtoClient> && std::is_same_v<typename C::Request, Req> &&
                 std::is_same_v<typename C::Response, Resp>)
    explicit AnyProtoClient(const C& client)
        : request([client](const Req& message) { return client.request(message); }),
          send([client](const Req& message) { return client.send(message); }) {}

    AnyProtoClient(std::function<std::optional<Resp>(const Req&)> request,
                   std::function<Publishers::Single<std::optional<Resp>, combine::Never>(const Req&)> send)
        : request(std::move(request)), send(std::move(send)) {}
};

}  // namespace vx::MessagePorts
