#pragma once

#include <sys/types.h>

#include <optional>

#include "workspace/RunningApplication.hpp"

namespace vx {

// The running process with `pid`, or none: pid 0 or less, or no such process (gone and reaped).
std::optional<desktop::RunningApplication> runningApplication(pid_t pid);
std::optional<desktop::RunningApplication> runningApplication(std::optional<pid_t> pid);

}  // namespace vx
