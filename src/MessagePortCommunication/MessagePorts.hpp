#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Util/Extensions/Tagged.hpp"

// The message-port transport: a client that sends bytes to a named port, a server that answers them,
// and the Protocol Buffers layers over both.
namespace vx::MessagePorts {

// The tag of port names.
struct NameTag {};

// The name of a message port. Its own type, so that it does not mix with other texts.
using Name = Tagged<NameTag, std::string>;

// A payload or reply on the wire.
using Bytes = std::vector<std::uint8_t>;

}  // namespace vx::MessagePorts
