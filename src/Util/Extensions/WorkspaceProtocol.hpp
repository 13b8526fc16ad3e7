#pragma once

#include "workspace/RunningApplication.hpp"
#include "workspace/Workspace.hpp"

namespace vx {

// The one fact the pasteboard helper needs from the desktop: which application is frontmost.
// The live workspace of the platform layer conforms with its own frontmostApplication(), so
// it is used as it is, without caching or locking of its own.
using WorkspaceProtocol = vx::desktop::Workspace;

// A running application as the workspace reports it; compared by process id and start time.
using RunningApplication = vx::desktop::RunningApplication;

}  // namespace vx
