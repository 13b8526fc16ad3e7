#include "process_end/OwningProcess.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace vx::process_end {

namespace {

// Descriptors a forked child closes, plus one (0: an empty slot).
constexpr int closeSlots = 16;
std::atomic<int> closedInChildren[closeSlots];

// Runs in the child of every fork(), before fork() returns there; async-signal-safe.
void startingAForkedChild() noexcept {
    detail::forks.fetch_add(1);
    for (std::atomic<int>& slot : closedInChildren) {
        const int held = slot.exchange(0);
        if (held > 0) ::close(held - 1);
    }
}

// Registered as the program starts, before it can fork.
[[maybe_unused]] const int registered = ::pthread_atfork(nullptr, nullptr, startingAForkedChild);

// Before main, while no other thread can open anything yet.
[[gnu::constructor(101)]] void holdTheStandardStreamsAtTheStart() { holdTheStandardStreams(); }

}  // namespace

bool closeInForkedChildren(int fd) noexcept {
    if (fd < 0) return false;
    for (std::atomic<int>& slot : closedInChildren) {
        int empty = 0;
        if (slot.compare_exchange_strong(empty, fd + 1)) return true;
    }
    return false;
}

void forgetInForkedChildren(int fd) noexcept {
    if (fd < 0) return;
    for (std::atomic<int>& slot : closedInChildren) {
        int held = fd + 1;
        if (slot.compare_exchange_strong(held, 0)) return;
    }
}

void holdTheStandardStreams() noexcept {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened != fd && opened >= 0) ::close(opened);  // another thread took fd meanwhile
    }
}

int aboveStandardStreams(int fd) noexcept {
    if (fd < 0 || fd > STDERR_FILENO) return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ::close(fd);
    return moved;
}

}  // namespace vx::process_end
