#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>

namespace vx::test {

// How long a thread of this process has run on a CPU and waited in a run queue for one, in all
// (zeros where the kernel does not tell). A thread that sleeps until a deadline can be woken late
// by load only while it waits for a CPU, so what these grow by between two looks bounds the lateness
// the machine, rather than the code, gave that thread in between.
struct ThreadCpu {
    std::chrono::nanoseconds running{0};
    std::chrono::nanoseconds waiting{0};

    std::chrono::nanoseconds total() const { return running + waiting; }
};

inline ThreadCpu threadCpu(pid_t tid = ::gettid()) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/schedstat");
    std::uint64_t running = 0;
    std::uint64_t waiting = 0;
    in >> running >> waiting;
    return {std::chrono::nanoseconds(running), std::chrono::nanoseconds(waiting)};
}

// How often a thread of this process has left its CPU to wait for something (a lock, a condition, a
// timer, input), as opposed to being preempted (0 where the kernel does not tell). While this stays
// as it is, the thread has been on a CPU or waiting for one throughout.
inline std::uint64_t timesBlocked(pid_t tid = ::gettid()) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/status");
    const std::string key = "voluntary_ctxt_switches:";
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, key.size(), key) == 0) return std::stoull(line.substr(key.size()));
    }
    return 0;
}

}  // namespace vx::test
