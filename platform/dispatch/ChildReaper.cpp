#include "dispatch/ChildReaper.hpp"

#include <pthread.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "dispatch/QueueInternals.hpp"
#include "dispatch/RunLoop.hpp"

namespace vx::dispatch {

namespace {

// glibc 2.36 names P_PIDFD in <sys/wait.h> only for C; the kernel's value.
constexpr auto kPidfdIdType = static_cast<idtype_t>(3);

// Without a pidfd (no descriptor left): a thread of its own waits for this one child.
void reapOnThread(pid_t pid) {
    std::thread([pid] {
        ::pthread_setname_np(::pthread_self(), "vx.reaper");
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

struct Watch {
    explicit Watch(int f) : fd(f) {}
    std::mutex mutex;
    const int fd;
    std::optional<RunLoop::SourceId> sourceId;

    // On the manager thread, each time the pidfd is readable, i.e. once the child has ended.
    void readable() {
        siginfo_t info{};
        const int r = ::waitid(kPidfdIdType, static_cast<id_t>(fd), &info, WEXITED | WNOHANG);
        if (r == 0 && info.si_pid == 0) return;  // not ended after all
        if (r < 0 && errno == EINTR) return;     // level-triggered: asked again
        // Reaped, or reaped by someone else (ECHILD): stop watching.
        std::optional<RunLoop::SourceId> id;
        {
            std::lock_guard lock(mutex);
            id.swap(sourceId);
        }
        if (id) {
            detail::managerRunLoop()->removeSource(*id);
            ::close(fd);
        }
    }
};

}  // namespace

void reapChildWhenItEnds(pid_t pid) {
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) {
        if (errno != ESRCH) reapOnThread(pid);
        return;
    }
    auto watch = std::make_shared<Watch>(fd);
    try {
        // The callback waits for the id under the lock, so it cannot miss it.
        std::lock_guard lock(watch->mutex);
        watch->sourceId = detail::managerRunLoop()->addReadSource(fd, [watch] { watch->readable(); });
    } catch (...) {
        ::close(fd);
        reapOnThread(pid);
    }
}

}  // namespace vx::dispatch
