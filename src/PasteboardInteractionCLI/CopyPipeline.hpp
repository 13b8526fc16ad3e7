#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "PasteboardInteraction/LegacyPasteboardPoller.hpp"
#include "PasteboardInteraction/MessagePortsPasteboard.hpp"
#include "Util/Combine/CancelBag.hpp"
#include "dispatch/DispatchQueue.hpp"
#include "dispatch/DispatchTimeInterval.hpp"
#include "pasteboard/X11Pasteboard.hpp"
#include "workspace/X11Workspace.hpp"

// The helper's one stream: from a change of the general pasteboard to a message at the desktop
// application's port.
namespace vx::CopyPipeline {

inline constexpr std::string_view observationQueueLabel = "com.morvane.vorta-helper.pasteboard.polling.observation";

// How often the poller looks at the change count.
dispatch::DispatchTimeInterval pollingInterval();

// The general pasteboard and the shared workspace of the process: the live X11 forms, opened on
// first use and never released. A display that cannot be opened ends the process with status 69
// and one line on stderr.
std::shared_ptr<pasteboard::X11Pasteboard> generalPasteboard();
std::shared_ptr<desktop::X11Workspace> sharedWorkspace();

// The process's one poller, made on first use (safely against concurrent first use) with no start
// count, and its serial background observation queue. Both outlive every stream.
std::shared_ptr<LegacyPasteboardPoller> sharedPoller();
dispatch::DispatchQueue observationQueue();

// The blocked-application list: the text split at every comma, nothing trimmed, empty pieces kept
// ("" gives one empty piece).
std::vector<std::string> blockedApplicationList(std::string_view text);

// Builds the stream and stores its subscription in `bag`; subscribing starts the poller at once,
// from the pasteboard's current count, so what is already there is never sent. Main thread.
void assemble(const std::string& blockedApplications, const MessagePorts::Pasteboard::Identifier& messagePortIdentifier,
              CancelBag& bag);

}  // namespace vx::CopyPipeline
