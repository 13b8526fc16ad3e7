#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "workspace/RunningApplication.hpp"

namespace vx::desktop {

// Start time of process `pid` in clock ticks since boot (field 22 of /proc/<pid>/stat),
// or none when there is no such process.
std::optional<std::uint64_t> processStartTime(pid_t pid);

// A running process, held through a pidfd. The pidfd keeps naming this very process
// even after its pid is reused, so termination is never confused with another process.
// Thread-safe.
class Process {
public:
    // The process with `pid`, or none: pid 0 or less, a pid above the system's maximum,
    // a thread that is not a process, or a process already reaped.
    static std::shared_ptr<Process> lookup(pid_t pid);
    // The process `app` names, or none when its pid now belongs to a process with
    // another start time (the pid was reused) or to no process.
    static std::shared_ptr<Process> lookup(const RunningApplication& app);

    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t processIdentifier() const noexcept { return pid_; }
    std::uint64_t startTime() const noexcept { return startTime_; }
    // The process as a running application (without bundle identifier).
    RunningApplication runningApplication() const;

    // The pidfd: it becomes readable, and stays so, once the process has terminated.
    // For a run loop to watch; owned by this object, closed by its destructor.
    int fileDescriptor() const noexcept { return fd_; }

    // True once the process has terminated; a zombie (ended, not yet reaped) counts as terminated.
    bool isTerminated() const;
    // Blocks until the process has terminated (true) or `timeout` has passed (false).
    bool waitForTermination(std::chrono::milliseconds timeout) const;
    // Blocks until the process has terminated.
    void waitForTermination() const;
    // True for exactly one call, the first that finds the process terminated, however many
    // threads ask: lets a level-triggered watcher of the pidfd tell the termination once.
    bool takeTermination();

private:
    Process(pid_t pid, int fd, std::uint64_t startTime) noexcept : pid_(pid), fd_(fd), startTime_(startTime) {}

    pid_t pid_;
    int fd_;
    std::uint64_t startTime_;
    std::atomic<bool> terminationTaken_{false};
};

}  // namespace vx::desktop
