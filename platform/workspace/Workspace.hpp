#pragma once

#include <optional>

#include "workspace/RunningApplication.hpp"

// The layer's namespace is `desktop`: `vx::workspace` is the dependency container's workspace client
// (VXDependencies/Dep+Workspace.hpp).
namespace vx::desktop {

// The desktop's workspace: which application is frontmost.
class Workspace {
public:
    virtual ~Workspace() = default;
    // The application that owns the active window, or none.
    virtual std::optional<RunningApplication> frontmostApplication() = 0;
};

}  // namespace vx::desktop
