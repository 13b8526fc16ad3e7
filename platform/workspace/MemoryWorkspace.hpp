#pragma once

#include <cstddef>
#include <mutex>
#include <optional>

#include "workspace/RunningApplication.hpp"
#include "workspace/Workspace.hpp"

namespace vx::desktop {

// A workspace held in memory, for tests: the frontmost application is whatever was set last.
// Every member may be called from any thread.
class MemoryWorkspace final : public Workspace {
public:
    explicit MemoryWorkspace(std::optional<RunningApplication> frontmost = std::nullopt);

    std::optional<RunningApplication> frontmostApplication() override;

    void setFrontmostApplication(std::optional<RunningApplication> application);
    // How often frontmostApplication() has been called.
    std::size_t frontmostApplicationReadCount() const;

private:
    mutable std::mutex mutex_;
    std::optional<RunningApplication> frontmost_;
    std::size_t reads_ = 0;
};

}  // namespace vx::desktop
