#pragma once

#include <cstdint>
#include <optional>

#include "MessagePortCommunication/MessagePorts.hpp"

namespace vx {

// Answers the messages that reach a server's port.
class MessagePortMessageHandler {
public:
    virtual ~MessagePortMessageHandler() = default;

    // Takes the message id and the payload (absent and empty differ); returns the reply data, or
    // nothing for a reply without data. Runs on the server's thread, one message at a time.
    virtual std::optional<MessagePorts::Bytes> handle(std::int32_t messageID,
                                                      std::optional<MessagePorts::Bytes> data) = 0;
};

}  // namespace vx
