#pragma once

#include <concepts>
#include <optional>

#include "MessagePortCommunication/ProtoMessage.hpp"
#include "Util/Combine/Single.hpp"
#include "combine/Never.hpp"

namespace vx {

// A Protocol Buffers client: a blocking request and an asynchronous send, neither of which fails; every
// failure is an absent Response.
template <class C>
concept MessagePortsProtoClientProtocol =
    MessagePorts::ProtoMessage<typename C::Request> && MessagePorts::ProtoMessage<typename C::Response> &&
    requires(const C& client, const typename C::Request& request) {
        { client.request(request) } -> std::same_as<std::optional<typename C::Response>>;
        { client.send(request) } -> std::same_as<Publishers::Single<std::optional<typename C::Response>, combine::Never>>;
    };

}  // namespace vx
