#pragma once

#include <concepts>
#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "MessagePortCommunication/MessagePorts.hpp"

namespace vx::MessagePorts {

// A Protocol Buffers message type as the transport layers use it: written to the wire format with
// serializedData() and read with parsedFrom() (the runtime's default options), both throwing on failure.
template <class M>
concept ProtoMessage = std::copy_constructible<M> && requires(const M& message, std::span<const std::uint8_t> bytes) {
    { message.serializedData() } -> std::convertible_to<std::vector<std::uint8_t>>;
    { M::parsedFrom(bytes) } -> std::same_as<M>;
};

// The wire bytes of `message`, or nothing when it cannot be serialised. A message given up (an rvalue)
// may move its contents into the wire form, when its type has a serializedData() for rvalues.
template <class T>
    requires ProtoMessage<std::remove_cvref_t<T>>
std::optional<Bytes> serializedOrNone(T&& message) noexcept {
    try {
        return Bytes(std::forward<T>(message).serializedData());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The message the bytes hold, or nothing when they are not a valid M.
template <ProtoMessage M>
std::optional<M> parsedOrNone(std::span<const std::uint8_t> bytes) noexcept {
    try {
        return M::parsedFrom(bytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace vx::MessagePorts
