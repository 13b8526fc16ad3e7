#include "PasteboardInteraction/MessagePortsPasteboard.hpp"

namespace vx::MessagePorts::Pasteboard {

Name portName(const Identifier& identifier) {
    std::string name(portNamePrefix);
    name += identifier.rawValue;
    return Name(std::move(name));
}

}  // namespace vx::MessagePorts::Pasteboard
