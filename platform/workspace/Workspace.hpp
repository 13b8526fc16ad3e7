#pragma once

#include <optional>

#include "workspace/RunningApplication.hpp"

namespace vx::workspace {

// The desktop's workspace: which application is frontmost.
class Workspace {
public:
    virtual ~Workspace() = default;
    // The application that owns the active window, or none.
    virtual std::optional<RunningApplication> frontmostApplication() = 0;
};

}  // namespace vx::workspace
