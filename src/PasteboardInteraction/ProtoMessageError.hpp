#pragma once

#include <stdexcept>
#include <string>

namespace vx {

// A message that cannot be written to the wire, such as a text that is not valid UTF-8.
class ProtoSerializationError : public std::runtime_error {
public:
    explicit ProtoSerializationError(const std::string& message) : std::runtime_error(message) {}
};

// Bytes that are not a valid message: truncated or malformed data, a text that is not valid UTF-8,
// or messages nested deeper than 100.
class ProtoParseError : public std::runtime_error {
public:
    explicit ProtoParseError(const std::string& message) : std::runtime_error(message) {}
};

} // namespace vx
