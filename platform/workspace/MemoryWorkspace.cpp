/*
 * Keeps the frontmost application and a count of its reads under one mutex, so tests can set what
 * the workspace reports and check how often it was asked.
 */
#include "workspace/MemoryWorkspace.hpp"

#include <utility>

namespace vx::desktop {

MemoryWorkspace::MemoryWorkspace(std::optional<RunningApplication> frontmost) : frontmost_(std::move(frontmost)) {}

std::optional<RunningApplication> MemoryWorkspace::frontmostApplication() {
    std::lock_guard lock(mutex_);
    ++reads_;
    return frontmost_;
}

void MemoryWorkspace::setFrontmostApplication(std::optional<RunningApplication> application) {
    std::lock_guard lock(mutex_);
    frontmost_ = std::move(application);
}

std::size_t MemoryWorkspace::frontmostApplicationReadCount() const {
    std::lock_guard lock(mutex_);
    return reads_;
}

}  // namespace vx::desktop
