#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Util/Combine/CancelBag.hpp"
#include "pasteboard/X11Pasteboard.hpp"
#include "workspace/X11Workspace.hpp"

namespace vx::CopyPipeline {

// The general pasteboard and the shared workspace of the process: the live X11 forms, opened on
// first use. A display that cannot be opened ends the process with status 69 and one line on stderr.
std::shared_ptr<pasteboard::X11Pasteboard> generalPasteboard();
std::shared_ptr<workspace::X11Workspace> sharedWorkspace();

// The blocked-application list: the text split at every comma, nothing trimmed, empty pieces kept
// ("" gives one empty piece).
std::vector<std::string> blockedApplicationList(std::string_view text);

// Connects the pasteboard's changes to the desktop application's port and stores the subscription
// in `bag`. Main thread.
void assemble(const std::string& blockedApplications, const std::string& messagePortIdentifier, CancelBag& bag);

}  // namespace vx::CopyPipeline
