#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vx::desktop {

// A running process as the workspace sees it. Two values name the same application
// when both the process id and the process's start time are equal, so a reused pid
// is never mistaken for the process that had it before.
struct RunningApplication {
    pid_t processIdentifier = 0;
    // Start time of the process in clock ticks since boot (field 22 of /proc/<pid>/stat).
    std::uint64_t startTime = 0;
    // The freedesktop application id, when the application's window names one.
    std::optional<std::string> bundleIdentifier;

    friend bool operator==(const RunningApplication& a, const RunningApplication& b) noexcept {
        return a.processIdentifier == b.processIdentifier && a.startTime == b.startTime;
    }
};

}  // namespace vx::desktop

template <>
struct std::hash<vx::desktop::RunningApplication> {
    std::size_t operator()(const vx::desktop::RunningApplication& app) const noexcept {
        const std::size_t h = std::hash<std::int64_t>{}(app.processIdentifier);
        return h ^ (std::hash<std::uint64_t>{}(app.startTime) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
    }
};
