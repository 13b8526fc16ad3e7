#pragma once

#include <string>
#include <string_view>

#include "MessagePortCommunication/MessagePorts.hpp"
#include "Util/Extensions/Tagged.hpp"

// The desktop application's pasteboard-to-app port.
namespace vx::MessagePorts::Pasteboard {

// The tag of port identifiers.
struct IdentifierTag {};

// The identifier of the desktop application's port: the value of --message-port-identifier.
using Identifier = Tagged<IdentifierTag, std::string>;

// Every port name starts with these 40 characters.
inline constexpr std::string_view portNamePrefix = "group.com.morvane.Vorta.pasteboardToApp.";

// The prefix followed by the identifier as it is: neither trimmed nor checked. The serving side names
// its server with it too.
Name portName(const Identifier& identifier);

}  // namespace vx::MessagePorts::Pasteboard
