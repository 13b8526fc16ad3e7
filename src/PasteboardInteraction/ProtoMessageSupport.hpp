#pragma once

// Shared by the message types' implementations; not part of their interface.

#include "PasteboardInteraction/ProtoNameMap.hpp"

#include <google/protobuf/message_lite.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "PasteboardInteraction/ProtoMessageError.hpp"

namespace vx::proto_support {

// Routes the runtime's own log lines (it logs, for example, every string that is not UTF-8) away from
// stderr: failures reach callers as exceptions, and nothing else is to be logged.
void silenceRuntimeLog();

bool isValidUTF8(std::string_view text) noexcept;

// Canonically equivalent texts are equal; the hash agrees.
bool unicodeTextEquals(std::string_view a, std::string_view b);
std::size_t unicodeTextHash(std::string_view text);

std::size_t hashCombine(std::size_t seed, std::size_t value) noexcept;
// +0.0 and -0.0 hash alike, as they compare equal.
std::size_t hashDouble(double value) noexcept;

struct ProtoField {
    int number;
    std::string_view protoName;
};
// A message's name table from its fields as the .proto file declares them; the JSON names follow
// from the proto names.
ProtoNameMap nameMapOf(std::initializer_list<ProtoField> fields);

// Throws ProtoSerializationError when the bytes are not a valid field stream.
void checkFieldStream(const std::string& bytes, std::string_view messageName);

// The unknown-field accessors are added to the generated classes at build time (proto/).
template <class Generated>
std::string unknownFieldBytes(const Generated& message) {
    return message.unknown_fields();
}

// Throws ProtoSerializationError when the bytes are not a valid field stream.
template <class Generated>
void setUnknownFieldBytes(Generated& message, const std::string& bytes) {
    if (bytes.empty() && message.unknown_fields().empty()) {
        return;
    }
    checkFieldStream(bytes, message.GetTypeName());
    *message.mutable_unknown_fields() = bytes;
}

// Throws ProtoSerializationError.
std::vector<std::uint8_t> serialize(const google::protobuf::MessageLite& message);
// Merges into `message`; throws ProtoParseError.
void merge(google::protobuf::MessageLite& message, std::span<const std::uint8_t> bytes);

// The codec of a value type over its generated message type.
template <class Value, class Generated>
std::vector<std::uint8_t> serializeValue(const Value& value) {
    Generated message;
    value.toGenerated(message);
    return serialize(message);
}

template <class Value, class Generated>
Value parseValue(std::span<const std::uint8_t> bytes) {
    Generated message;
    merge(message, bytes);
    return Value::fromGenerated(message);
}

// Leaves `value` unchanged when the bytes do not parse.
template <class Value, class Generated>
void mergeIntoValue(Value& value, std::span<const std::uint8_t> bytes) {
    Generated message;
    try {
        value.toGenerated(message);
    } catch (const ProtoSerializationError& e) {
        throw ProtoParseError(std::string("cannot merge into this value: ") + e.what());
    }
    merge(message, bytes);
    value = Value::fromGenerated(message);
}

} // namespace vx::proto_support
