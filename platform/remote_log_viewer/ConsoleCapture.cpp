#include "remote_log_viewer/ConsoleCapture.hpp"

#include <pthread.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <mutex>
#include <system_error>

#include "launcher/Launcher.hpp"
#include "process_end/LastActions.hpp"

namespace vx::remote_log_viewer {

namespace {

// The capture the exit must stop, so that output written late still reaches the original descriptors.
std::mutex activeMutex;
std::atomic<ConsoleCapture*> active{nullptr};

void closeIfOpen(int& fd) noexcept {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// A pipe whose ends are both above the standard descriptors, closed in forked children.
bool makePipe(int ends[2], int flags) noexcept {
    if (::pipe2(ends, O_CLOEXEC | flags) != 0) return false;
    ends[0] = process_end::aboveStandardStreams(ends[0]);
    ends[1] = process_end::aboveStandardStreams(ends[1]);
    if (ends[0] >= 0 && ends[1] >= 0) return true;
    if (ends[0] >= 0) ::close(ends[0]);
    if (ends[1] >= 0) ::close(ends[1]);
    return false;
}

// ---- the crash path ------------------------------------------------------------------------------
// A process that ends by a signal or std::terminate runs no exit handler, and the drain thread may
// never run again: the last action here puts the original descriptors back and forwards what the
// pipes still hold itself. Each descriptor pair is taken once.

std::atomic<int> crashTargets[2][2] = {{-1, -1}, {-1, -1}};  // per stream: the original, the pipe's read end

// Bytes the drain thread has taken from a pipe live only in its buffer until it has written them on:
// the crash path stops it taking more and waits, while it makes progress, for what it holds.
std::atomic<bool> crashing{false};
std::atomic<int> forwarding{0};
std::atomic<std::uint64_t> forwarded{0};  // bytes the drain has written on, its progress
thread_local bool onDrainThread = false;

void letTheDrainFinishItsForward() noexcept {
    crashing.store(true);
    if (onDrainThread) return;  // it is here, and holds nothing it has not written
    std::uint64_t seen = forwarded.load();
    while (forwarding.load() != 0 && !process_end::outOfPatience()) {
        const timespec millisecond{0, 1'000'000};
        ::nanosleep(&millisecond, nullptr);
        if (const std::uint64_t now = forwarded.load(); now != seen) {
            seen = now;
            process_end::noteProgress();
        }
    }
}

// Copies what the pipe holds now to `to`; async-signal-safe, never blocking.
void forwardWhatIsThere(int from, int to) noexcept {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        if (!process_end::writeOnTheWayOut(to, buffer, static_cast<std::size_t>(n))) return;
    }
}

void restoreConsoleOnTheWayOut() noexcept {
    letTheDrainFinishItsForward();
    for (int i = 0; i < 2; ++i) {
        const int original = crashTargets[i][0].exchange(-1);
        const int readEnd = crashTargets[i][1].exchange(-1);
        if (original < 0 || readEnd < 0) continue;
        ::dup2(original, i + 1);
        forwardWhatIsThere(readEnd, original);
    }
}

// Writes on what the drain read, in pieces it can count as progress (a blocking write of a whole
// buffer to a slow reader would show none until its end).
void forward(int fd, std::string_view bytes) noexcept {
    while (!bytes.empty()) {
        const std::size_t piece = std::min<std::size_t>(bytes.size(), PIPE_BUF);
        writeAll(fd, bytes.substr(0, piece));
        forwarded.fetch_add(piece);
        bytes.remove_prefix(piece);
    }
}

// ---- the exit ------------------------------------------------------------------------------------
// Children may still hold a pipe's write end when the process exits; with no reader left, their next
// write would kill them. A process of its own (forked twice, so nobody has to reap it) takes the read
// ends over and forwards to the original descriptors until the last writer has closed the pipe.

// Copies what the pipe holds now to `to`; false once every writer has closed the pipe.
bool copyWhatIsThere(int from, int to) noexcept {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n == 0) return false;
        if (n < 0) return errno == EINTR || errno == EAGAIN;
        writeAll(to, std::string_view(buffer, static_cast<std::size_t>(n)));
    }
}

[[noreturn]] void forwardUntilTheWritersAreGone(const int readEnds[2], const int originals[2]) noexcept {
    // Nothing else of ours is held open meanwhile: a peer waiting for one of our sockets to close must not wait for this.
    int keep[7] = {0, 1, 2, readEnds[0], readEnds[1], originals[0], originals[1]};
    std::sort(std::begin(keep), std::end(keep));
    int from = 0;
    for (const int fd : keep) {
        if (fd > from) ::syscall(SYS_close_range, from, fd - 1, 0);
        from = std::max(from, fd + 1);
    }
    ::syscall(SYS_close_range, from, ~0U, 0);
    pollfd fds[2] = {{readEnds[0], POLLIN, 0}, {readEnds[1], POLLIN, 0}};
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd >= 0 && fds[i].revents != 0 && !copyWhatIsThere(fds[i].fd, originals[i])) fds[i].fd = -1;
        }
    }
    ::_exit(0);
}

void handOverToAForwarder(const int readEnds[2], const int originals[2]) noexcept {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::fork() == 0) forwardUntilTheWritersAreGone(readEnds, originals);
        ::_exit(0);
    }
    if (child > 0) {
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

}  // namespace

void writeAll(int fd, std::string_view bytes) noexcept {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

ConsoleCapture::ConsoleCapture(LineSink line) : line_(std::move(line)), streams_{Stream(1), Stream(2)} {
    static std::once_flag hook;
    std::call_once(hook, [] {
        process_end::atEveryExit(stopAtExit);
        process_end::addLastAction(restoreConsoleOnTheWayOut);
    });
    auto failure = [this](const char* what) {
        const int error = errno;
        for (Stream& s : streams_) {
            if (s.original >= 0) ::dup2(s.original, s.target);
            closeIfOpen(s.original);
            closeIfOpen(s.readEnd);
        }
        closeIfOpen(stopRead_);
        closeIfOpen(stopWrite_);
        throw std::system_error(error, std::generic_category(), what);
    };
    int stop[2];
    if (!makePipe(stop, O_NONBLOCK)) failure("pipe2");
    stopRead_ = stop[0];
    stopWrite_ = stop[1];
    std::fflush(stdout);
    std::fflush(stderr);
    for (Stream& s : streams_) {
        int ends[2];
        if (!makePipe(ends, 0)) failure("pipe2");
        s.readEnd = ends[0];
        ::fcntl(s.readEnd, F_SETFL, O_NONBLOCK);
        s.original = ::fcntl(s.target, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        // Closed at the start: what the program writes there goes nowhere, as it did, but the pipe takes
        // the place so that no later descriptor of the process lands on it.
        if (s.original < 0 && errno == EBADF) {
            s.original = process_end::aboveStandardStreams(::open("/dev/null", O_WRONLY | O_CLOEXEC));
        }
        if (s.original < 0 || ::dup2(ends[1], s.target) < 0) {
            ::close(ends[1]);
            failure("dup2");
        }
        ::close(ends[1]);
    }
    for (const int fd : {stopRead_, stopWrite_, streams_[0].readEnd, streams_[1].readEnd}) {
        process_end::closeInForkedChildren(fd);
    }
    drainer_ = std::thread([this] {
        ::pthread_setname_np(::pthread_self(), "vx.console");
        process_end::prepareLayerThread();
        onDrainThread = true;
        drain();
    });
    // Programs started through the launcher write where this process wrote before the capture.
    launcher::setStandardStreams(streams_[0].original, streams_[1].original);
    for (int i = 0; i < 2; ++i) {
        crashTargets[i][1] = streams_[i].readEnd;
        crashTargets[i][0] = streams_[i].original;
    }
    std::lock_guard lock(activeMutex);
    active = this;
}

ConsoleCapture::~ConsoleCapture() {
    if (owner_.isCurrent()) {
        std::lock_guard lock(activeMutex);
        if (active == this) active = nullptr;
    }
    stop();
}

void ConsoleCapture::stopAtExit() noexcept {
    ConsoleCapture* capture = active.load();
    // A forked child's exit leaves its parent's capture alone: the stop byte would end the parent's drain.
    if (capture == nullptr || !capture->owner_.isCurrent()) return;
    std::lock_guard lock(activeMutex);
    if (active == capture) capture->stop();
}

void ConsoleCapture::stop() noexcept {
    if (stopped_) return;
    stopped_ = true;
    if (!owner_.isCurrent()) {
        // The parent's: its drain thread does not exist here, its descriptors were closed as the child began.
        drainer_.detach();
        return;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    for (auto& targets : crashTargets) {
        for (auto& fd : targets) fd = -1;
    }
    for (const int fd : {stopRead_, stopWrite_, streams_[0].readEnd, streams_[1].readEnd}) {
        process_end::forgetInForkedChildren(fd);
    }
    launcher::setStandardStreams(-1, -1);
    // From here on nothing of this process writes into the pipes, so draining them empties them.
    for (Stream& s : streams_) ::dup2(s.original, s.target);
    const char byte = 0;
    writeAll(stopWrite_, std::string_view(&byte, 1));
    if (drainer_.joinable()) drainer_.join();
    // A pipe still open after the drain has a writer left: a child of ours.
    if (streams_[0].open || streams_[1].open) {
        const int readEnds[2] = {streams_[0].open ? streams_[0].readEnd : -1, streams_[1].open ? streams_[1].readEnd : -1};
        const int originals[2] = {streams_[0].original, streams_[1].original};
        handOverToAForwarder(readEnds, originals);
    }
    for (Stream& s : streams_) {
        closeIfOpen(s.original);
        closeIfOpen(s.readEnd);
    }
    closeIfOpen(stopRead_);
    closeIfOpen(stopWrite_);
}

void ConsoleCapture::drain() noexcept {
    for (;;) {
        if (crashing.load()) {
            // The crash path has taken the pipes over: nothing more is read here, and nothing spins.
            pollfd stop{stopRead_, POLLIN, 0};
            while (::poll(&stop, 1, -1) < 0 && errno == EINTR) {
            }
            return;
        }
        pollfd fds[3] = {{streams_[0].readEnd, POLLIN, 0}, {streams_[1].readEnd, POLLIN, 0}, {stopRead_, POLLIN, 0}};
        for (int i = 0; i < 2; ++i) {
            if (!streams_[i].open) fds[i].fd = -1;
        }
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].revents != 0) streams_[i].open = pump(streams_[i]) != 0;
        }
        if (fds[2].revents != 0) break;
    }
    // Stopping: take what the pipes still hold (children may still hold a write end, so never wait).
    for (Stream& s : streams_) {
        int pumped = 1;
        while (s.open && (pumped = pump(s)) > 0) {
        }
        if (pumped == 0) s.open = false;  // every writer is gone
        flushPartial(s);
    }
}

int ConsoleCapture::pump(Stream& s) noexcept {
    char buffer[65536];
    // A crash path takes over what the pipes hold; once it has begun, nothing more is read here.
    forwarding.fetch_add(1);
    if (crashing.load()) {
        forwarding.fetch_sub(1);
        return -1;
    }
    const ssize_t n = ::read(s.readEnd, buffer, sizeof buffer);
    if (n > 0) forward(s.original, std::string_view(buffer, static_cast<std::size_t>(n)));
    forwarding.fetch_sub(1);
    if (n < 0) return errno == EINTR || errno == EAGAIN ? -1 : 0;
    if (n == 0) return 0;
    try {
        std::string_view data(buffer, static_cast<std::size_t>(n));
        while (!data.empty()) {
            const std::size_t end = data.find('\n');
            const std::size_t take = end == std::string_view::npos ? data.size() : end;
            const std::size_t room = maxLine - s.partial.size();
            s.partial.append(data.substr(0, std::min(take, room)));
            if (end != std::string_view::npos && take <= room) {
                line_(s.target == 1 ? "stdout" : "stderr", std::move(s.partial));
                s.partial.clear();
                data.remove_prefix(end + 1);
            } else {
                data.remove_prefix(std::min(take, room));
                if (s.partial.size() == maxLine) flushPartial(s);
            }
        }
    } catch (...) {
        // Out of memory: the bytes were forwarded, only the message is lost.
        s.partial.clear();
    }
    return 1;
}

void ConsoleCapture::flushPartial(Stream& s) noexcept {
    if (s.partial.empty()) return;
    try {
        line_(s.target == 1 ? "stdout" : "stderr", std::move(s.partial));
    } catch (...) {
    }
    s.partial.clear();
}

}  // namespace vx::remote_log_viewer
