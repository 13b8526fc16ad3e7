#pragma once

#include <cstdint>
#include <string>

#include "MessagePortCommunication/MessagePortsProtoClient.hpp"
#include "PasteboardInteraction/MessagePortsPasteboard.hpp"
#include "PasteboardInteraction/PasteboardToAppRequest.hpp"
#include "PasteboardInteraction/PasteboardToAppResponse.hpp"

namespace vx {

// The helper's one sender: turns each accepted copy into a request and sends it, fire and forget, to the
// desktop application's port.
class PasteboardToAppClient {
public:
    using ProtoClient = MessagePorts::ProtoClient<PasteboardToAppRequest, PasteboardToAppResponse>;

    // Sends to the port named MessagePorts::Pasteboard::portName(identifier); does not contact it yet.
    explicit PasteboardToAppClient(const MessagePorts::Pasteboard::Identifier& identifier);
    explicit PasteboardToAppClient(ProtoClient client);
    virtual ~PasteboardToAppClient() = default;

    ProtoClient client;

    // The request that carries one copied text: every value as it is (the text not trimmed).
    static PasteboardToAppRequest request(std::int64_t changeCount, std::string text, std::int32_t applicationPid,
                                          double time);

    // Sends `message` on a thread of its own and returns at once. The reply, its absence and every error
    // are dropped; nothing is queued or retried.
    virtual void send(const PasteboardToAppRequest& message);
};

}  // namespace vx
