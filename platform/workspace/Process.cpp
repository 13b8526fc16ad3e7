#include "workspace/Process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace vx::desktop {

namespace {

std::optional<std::string> readFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return text.str();
}

// The pid that the pidfd names as seen from our namespace: -1 once the process was reaped,
// none when the kernel does not say.
std::optional<long> pidfdPid(int fd) {
    const auto info = readFile("/proc/self/fdinfo/" + std::to_string(fd));
    if (!info) return std::nullopt;
    std::istringstream lines(*info);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("Pid:", 0) == 0) {
            try {
                return std::stol(line.substr(4));
            } catch (const std::exception&) {
                return std::nullopt;
            }
        }
    }
    return std::nullopt;
}

// Through syscall(): glibc 2.36's <sys/pidfd.h> lacks C linkage for C++.
int openPidfd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

bool pollReadable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        const int r = poll(&p, 1, timeoutMs);
        if (r < 0 && errno == EINTR) continue;
        return r > 0;
    }
}

}  // namespace

std::optional<std::uint64_t> processStartTime(pid_t pid) {
    if (pid <= 0) return std::nullopt;
    const auto stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return std::nullopt;
    // The command name in parentheses may hold spaces and ')', so count from the last ')'.
    const auto close = stat->rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(stat->substr(close + 1));
    std::string field;
    // Field 3 (state) is the first after the name; field 22 is the 20th.
    for (int i = 3; i <= 22; ++i) {
        if (!(fields >> field)) return std::nullopt;
    }
    try {
        std::size_t used = 0;
        const auto value = std::stoull(field, &used);
        if (used != field.size()) return std::nullopt;
        return value;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::shared_ptr<Process> Process::lookup(pid_t pid) {
    if (pid <= 0) return nullptr;
    const int fd = openPidfd(pid);
    if (fd < 0) return nullptr;
    const auto start = processStartTime(pid);
    // The pid is only ours while the process is not reaped; checking after reading /proc makes
    // sure the start time was read from the process the pidfd names, not from a successor.
    const auto stillPid = pidfdPid(fd);
    const bool reaped = stillPid ? *stillPid != pid : false;
    if (!start || reaped) {
        ::close(fd);
        return nullptr;
    }
    return std::shared_ptr<Process>(new Process(pid, fd, *start));
}

std::shared_ptr<Process> Process::lookup(const RunningApplication& app) {
    auto process = lookup(app.processIdentifier);
    if (!process || process->startTime() != app.startTime) return nullptr;
    return process;
}

Process::~Process() { ::close(fd_); }

RunningApplication Process::runningApplication() const {
    RunningApplication app;
    app.processIdentifier = pid_;
    app.startTime = startTime_;
    return app;
}

bool Process::isTerminated() const { return pollReadable(fd_, 0); }

bool Process::waitForTermination(std::chrono::milliseconds timeout) const {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (pollReadable(fd_, left < 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30)))) return true;
        if (Clock::now() >= deadline) return false;
    }
}

void Process::waitForTermination() const {
    while (!pollReadable(fd_, -1)) {
    }
}

bool Process::takeTermination() {
    if (terminationTaken_.load(std::memory_order_acquire) || !isTerminated()) return false;
    return !terminationTaken_.exchange(true, std::memory_order_acq_rel);
}

}  // namespace vx::desktop
