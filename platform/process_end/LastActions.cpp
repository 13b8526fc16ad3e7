#include "process_end/LastActions.hpp"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string_view>

#include "process_end/AlternateSignalStack.hpp"

namespace vx::process_end {

namespace {

// The endings handled alike: every signal whose default action ends the process (SIGKILL aside, which
// nothing catches). A fault of the process's own meets the last actions even when the program handles
// it; any other, sent to end the process or raised by what it does (SIGPIPE, SIGXFSZ), is left to a
// handler of the program's.
constexpr int standardEndings[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT, SIGBUS, SIGFPE,
                                   SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE,   SIGALRM, SIGTERM, SIGSTKFLT,
                                   SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};

template <class Visit>
void forEachEnding(Visit visit) {
    for (const int signo : standardEndings) visit(signo);
    for (int signo = SIGRTMIN; signo <= SIGRTMAX; ++signo) visit(signo);
}

bool isFault(int signo) noexcept {
    switch (signo) {
        case SIGILL:
        case SIGTRAP:
        case SIGABRT:
        case SIGBUS:
        case SIGFPE:
        case SIGSEGV:
        case SIGSYS: return true;
        default: return false;
    }
}

// Raised by a call of the thread it reaches, rather than sent: never kept off a thread.
bool raisedByTheCall(int signo) noexcept { return signo == SIGPIPE || signo == SIGXFSZ || isFault(signo); }

// Set once under installMutex before any handler can run, read by the handlers.
std::mutex installMutex;
struct sigaction earlier[NSIG];  // by signal number
std::terminate_handler earlierTerminate = nullptr;
std::atomic<pid_t> owner{0};

constexpr int maxActions = 8;
std::atomic<LastAction> actions[maxActions];
std::atomic<int> actionCount{0};

// The thread running the last actions, and whether they are over.
std::atomic<pid_t> runningOn{0};
std::atomic<bool> actionsDone{false};
std::atomic<std::int64_t> lastProgress{0};  // CLOCK_MONOTONIC nanoseconds

std::int64_t monotonicNow() noexcept {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

void sleepMilliseconds(long ms) noexcept {
    const timespec pause{0, ms * 1'000'000};
    ::nanosleep(&pause, nullptr);
}

bool handledByProgram(const struct sigaction& action) noexcept {
    if (action.sa_flags & SA_SIGINFO) return action.sa_sigaction != nullptr;
    return action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN;
}

// Runs the actions once, on the first thread to get here; another thread that ends the process meanwhile
// waits for them while they make progress.
void runLastActions() noexcept {
    if (::getpid() != owner.load()) return;  // a forked child: the actions act on its parent's state
    const auto self = static_cast<pid_t>(::syscall(SYS_gettid));
    noteProgress();
    pid_t expected = 0;
    if (!runningOn.compare_exchange_strong(expected, self)) {
        if (expected == self) return;  // a fault inside an action: end at once
        while (!actionsDone.load() && !outOfPatience()) sleepMilliseconds(5);
        return;
    }
    // The process is ending by its own signal: a SIGPIPE from a reader that went away must not end it
    // first. Ignoring discards one already pending, too.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
    const int count = actionCount.load();
    for (int i = 0; i < count; ++i) actions[i].load()();
    actionsDone.store(true);
}

void onEndingSignal(int signo, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    if (signo <= 0 || signo >= NSIG) return;
    const struct sigaction& before = earlier[signo];
    const bool programsOwn = handledByProgram(before);
    if (isFault(signo) || !programsOwn) runLastActions();
    errno = savedErrno;
    if (programsOwn) {
        if (before.sa_flags & SA_SIGINFO) {
            before.sa_sigaction(signo, info, context);
        } else {
            before.sa_handler(signo);
        }
        return;
    }
    // Ends as it would have: the signal, blocked while this runs, meets the earlier disposition on return.
    ::sigaction(signo, &before, nullptr);
    ::raise(signo);
}

[[noreturn]] void onTerminate() {
    runLastActions();
    if (earlierTerminate != nullptr) earlierTerminate();
    std::abort();
}

void installHandlers() {
    owner.store(::getpid());
    struct sigaction action {};
    action.sa_sigaction = onEndingSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    ::sigemptyset(&action.sa_mask);
    forEachEnding([&](int signo) { ::sigaddset(&action.sa_mask, signo); });
    forEachEnding([&](int signo) {
        struct sigaction& before = earlier[signo];
        ::sigaction(signo, nullptr, &before);
        // One the program ignores (SIGHUP under nohup, SIGPIPE of a server) stays ignored.
        if (!isFault(signo) && !(before.sa_flags & SA_SIGINFO) && before.sa_handler == SIG_IGN) return;
        ::sigaction(signo, &action, &before);
    });
    earlierTerminate = std::set_terminate(onTerminate);
}

// "/proc/self/fd/N" without a formatting function, which a signal handler may not call.
void descriptorPath(int fd, char (&path)[32]) noexcept {
    constexpr char prefix[] = "/proc/self/fd/";
    char digits[12];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + fd % 10);
        fd /= 10;
    } while (fd > 0 && n < 11);
    std::size_t at = 0;
    for (const char c : std::string_view(prefix)) path[at++] = c;
    while (n > 0) path[at++] = digits[--n];
    path[at] = '\0';
}

}  // namespace

bool addLastAction(LastAction action) {
    std::lock_guard lock(installMutex);
    const int count = actionCount.load();
    if (count == maxActions) return false;
    if (count == 0 && owner.load() == 0) installHandlers();
    actions[count].store(action);
    actionCount.store(count + 1);
    return true;
}

bool atEveryExit(void (*hook)()) noexcept {
    const bool onExit = std::atexit(hook) == 0;
    return std::at_quick_exit(hook) == 0 && onExit;
}

void noteProgress() noexcept { lastProgress.store(monotonicNow()); }

int patienceLeftMs() noexcept {
    const std::int64_t waited = monotonicNow() - lastProgress.load();
    const std::int64_t left = std::chrono::nanoseconds(patience).count() - waited;
    return left <= 0 ? 0 : static_cast<int>((left + 999'999) / 1'000'000);
}

bool outOfPatience() noexcept { return patienceLeftMs() == 0; }

namespace {

// Holds back the SIGPIPE a write to a pipe without reader raises, on this thread, and takes it away
// again unless one was waiting before.
class NoSigpipe {
public:
    NoSigpipe() noexcept {
        sigset_t pipe;
        ::sigemptyset(&pipe);
        ::sigaddset(&pipe, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &pipe, &before_);
        sigset_t pending;
        ::sigpending(&pending);
        wasPending_ = ::sigismember(&pending, SIGPIPE) == 1;
    }
    ~NoSigpipe() {
        sigset_t pending;
        ::sigpending(&pending);
        if (!wasPending_ && ::sigismember(&pending, SIGPIPE) == 1) {
            sigset_t pipe;
            ::sigemptyset(&pipe);
            ::sigaddset(&pipe, SIGPIPE);
            const timespec now{0, 0};
            ::sigtimedwait(&pipe, nullptr, &now);
        }
        ::pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    }
    NoSigpipe(const NoSigpipe&) = delete;
    NoSigpipe& operator=(const NoSigpipe&) = delete;

private:
    sigset_t before_;
    bool wasPending_ = false;
};

}  // namespace

bool writeOnTheWayOut(int fd, const char* data, std::size_t size) noexcept {
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) return false;
    const NoSigpipe noSigpipe;
    const bool socket = S_ISSOCK(st.st_mode);
    int out = fd;
    int reopened = -1;
    if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) {
        // A description of our own that never blocks, leaving the flags of the shared one alone.
        char path[32];
        descriptorPath(fd, path);
        reopened = ::open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (reopened >= 0) out = reopened;
    }
    // Without a description of our own (no /proc), a pipe takes PIPE_BUF bytes without waiting once
    // poll() has found room.
    const bool mayBlock = out == fd && !socket && !S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode);
    bool written = true;
    while (size > 0) {
        if (mayBlock) {
            pollfd p{out, POLLOUT, 0};
            const int ready = ::poll(&p, 1, patienceLeftMs());
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) {
                written = false;
                break;
            }
        }
        const std::size_t chunk = mayBlock ? std::min<std::size_t>(size, PIPE_BUF) : size;
        const ssize_t n = socket ? ::send(out, data, chunk, MSG_DONTWAIT | MSG_NOSIGNAL) : ::write(out, data, chunk);
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
            noteProgress();
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN && !mayBlock) {
            pollfd p{out, POLLOUT, 0};
            const int left = patienceLeftMs();
            if (left == 0) {
                written = false;
                break;
            }
            ::poll(&p, 1, left);
        } else {
            written = false;  // the reader has gone, the disk is full, or the descriptor is no more
            break;
        }
    }
    if (reopened >= 0) ::close(reopened);
    return written;
}

void prepareLayerThread() noexcept {
    thread_local bool prepared = false;
    if (prepared) return;
    prepared = true;
    useAlternateSignalStack();
    sigset_t set;
    ::sigemptyset(&set);
    forEachEnding([&](int signo) {
        if (!raisedByTheCall(signo)) ::sigaddset(&set, signo);
    });
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace vx::process_end
