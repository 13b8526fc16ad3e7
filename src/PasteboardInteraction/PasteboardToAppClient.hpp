#pragma once

#include <cstdint>
#include <string>

#include "MessagePortCommunication/MessagePortsProtoClient.hpp"
#include "PasteboardInteraction/MessagePortsPasteboard.hpp"
#include "PasteboardInteraction/PasteboardItem.hpp"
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
    static PasteboardToAppRequest makeRequest(std::int64_t changeCount, std::string text,
                                              std::int32_t applicationPid, double time);
    // The same for an accepted copy: its change count, text, source application's process id and time.
    // An item given up (moved in) gives its text without a copy.
    static PasteboardToAppRequest makeRequest(PasteboardItem item);

    // Sends the copy to the desktop application and returns at once; the message travels on a thread of
    // its own. The reply, its absence and every error are dropped; nothing is queued or retried.
    // An item given up (moved in) is sent without a copy of its text.
    virtual void send(PasteboardItem item);

    // The same for a ready request.
    void sendRequest(PasteboardToAppRequest message);
};

}  // namespace vx
