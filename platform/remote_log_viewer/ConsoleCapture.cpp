#include "remote_log_viewer/ConsoleCapture.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>

namespace vx::remote_log_viewer {

namespace {

// The capture the exit must stop, so that output written late still reaches the original descriptors.
std::mutex activeMutex;
ConsoleCapture* active = nullptr;

void stopActiveAtExit() {
    std::lock_guard lock(activeMutex);
    if (active != nullptr) active->stop();
}

void closeIfOpen(int& fd) noexcept {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

void writeAll(int fd, std::string_view bytes) noexcept {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

ConsoleCapture::ConsoleCapture(LineSink line) : line_(std::move(line)), streams_{Stream(1), Stream(2)} {
    static std::once_flag hook;
    std::call_once(hook, [] { std::atexit(stopActiveAtExit); });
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
    if (::pipe2(stop, O_CLOEXEC | O_NONBLOCK) != 0) failure("pipe2");
    stopRead_ = stop[0];
    stopWrite_ = stop[1];
    std::fflush(stdout);
    std::fflush(stderr);
    for (Stream& s : streams_) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) failure("pipe2");
        s.readEnd = ends[0];
        ::fcntl(s.readEnd, F_SETFL, O_NONBLOCK);
        s.original = ::fcntl(s.target, F_DUPFD_CLOEXEC, 3);
        if (s.original < 0 || ::dup2(ends[1], s.target) < 0) {
            ::close(ends[1]);
            failure("dup2");
        }
        ::close(ends[1]);
    }
    drainer_ = std::thread([this] { drain(); });
    std::lock_guard lock(activeMutex);
    active = this;
}

ConsoleCapture::~ConsoleCapture() {
    {
        std::lock_guard lock(activeMutex);
        if (active == this) active = nullptr;
    }
    stop();
}

void ConsoleCapture::stop() noexcept {
    if (stopped_) return;
    stopped_ = true;
    std::fflush(stdout);
    std::fflush(stderr);
    // From here on nothing of this process writes into the pipes, so draining them empties them.
    for (Stream& s : streams_) ::dup2(s.original, s.target);
    const char byte = 0;
    writeAll(stopWrite_, std::string_view(&byte, 1));
    if (drainer_.joinable()) drainer_.join();
    for (Stream& s : streams_) {
        closeIfOpen(s.original);
        closeIfOpen(s.readEnd);
    }
    closeIfOpen(stopRead_);
    closeIfOpen(stopWrite_);
}

void ConsoleCapture::drain() noexcept {
    for (;;) {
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
        while (s.open && pump(s) > 0) {
        }
        flushPartial(s);
    }
}

int ConsoleCapture::pump(Stream& s) noexcept {
    char buffer[65536];
    const ssize_t n = ::read(s.readEnd, buffer, sizeof buffer);
    if (n < 0) return errno == EINTR || errno == EAGAIN ? -1 : 0;
    if (n == 0) return 0;
    writeAll(s.original, std::string_view(buffer, static_cast<std::size_t>(n)));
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
