// log-viewer: listens on the remote-log-viewer socket of this user and prints every message of every
// connected process on stdout, one line each. See --help.

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "logging/DisplayText.hpp"
#include "message_port/ListeningSocket.hpp"
#include "message_port/PortError.hpp"
#include "message_port/SocketIo.hpp"
#include "process_end/OwningProcess.hpp"
#include "remote_log_viewer/Transport.hpp"
#include "remote_log_viewer/Wire.hpp"

namespace {

namespace viewer = vx::remote_log_viewer;
using vx::msgport::UniqueFd;

const char* const usage = R"(usage: log-viewer

Listens on viewer.sock in $XDG_RUNTIME_DIR/remote-log-viewer (or remote-log-viewer-<uid> in /tmp)
and prints each message that processes of this user send, in order of arrival:
  HH:MM:SS.mmm PROCESS[PID] LEVEL TAG: MESSAGE
  PROCESS[PID] dropped N messages
A line that is no message is reported on stderr and skipped; a line over 1 MiB ends that
connection. While its output is not taken (a pipe nobody reads), it stops reading messages. Runs
until SIGINT or SIGTERM, then removes its socket; output not taken by then is dropped.

Exit status: 0 after SIGINT or SIGTERM; 64 on a usage error; 1 when the socket cannot be served
(another viewer runs, or the runtime folder is not private to this user).
)";

constexpr std::size_t maxLine = viewer::maxLineBytes;

struct Connection {
    UniqueFd fd;
    std::string buffer;
};

// What the viewer prints, in the order it arrived, written only as fast as stdout and stderr take it:
// a terminal or a pipe that stops reading never blocks the loop, so the signal is always served. While
// more than `backlog` bytes wait, no connection is read: their clients wait, and in the end give up.
class Output {
public:
    static constexpr std::size_t backlog = 256 * 1024;

    Output() : targets_{own(STDOUT_FILENO), own(STDERR_FILENO)} {}
    ~Output() {
        for (const Target& target : targets_) {
            if (target.fd != target.standard) ::close(target.fd);
        }
    }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    void add(int standard, std::string line) {
        line += '\n';
        bytes_ += line.size();
        lines_.push_back({standard, std::move(line)});
    }
    bool full() const noexcept { return bytes_ > backlog; }
    // What to wait on for the next line to be taken: -1 while nothing waits.
    pollfd waiting() const noexcept {
        return {lines_.empty() ? -1 : target(lines_.front().standard).fd, POLLOUT, 0};
    }
    // Writes what the descriptors take now.
    void write() {
        while (!lines_.empty()) {
            const std::string& text = lines_.front().text;
            const Target& to = target(lines_.front().standard);
            if (to.kind == Kind::blocking) {
                // Without a description of its own, a pipe takes PIPE_BUF bytes without waiting once poll() found room.
                pollfd room{to.fd, POLLOUT, 0};
                if (::poll(&room, 1, 0) <= 0) return;
            }
            const std::size_t left = text.size() - offset_;
            const std::size_t chunk = to.kind == Kind::blocking ? std::min<std::size_t>(left, PIPE_BUF) : left;
            const ssize_t n = to.kind == Kind::socket
                                  ? ::send(to.fd, text.data() + offset_, chunk, MSG_DONTWAIT | MSG_NOSIGNAL)
                                  : ::write(to.fd, text.data() + offset_, chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) return;
            // A reader that has gone takes nothing more: the line is dropped.
            const std::size_t taken = n > 0 ? static_cast<std::size_t>(n) : left;
            offset_ += taken;
            bytes_ -= taken;
            if (offset_ == text.size()) {
                lines_.pop_front();
                offset_ = 0;
            }
        }
    }

private:
    enum class Kind { nonBlocking, socket, blocking };
    struct Target {
        int standard;
        int fd;
        Kind kind;
    };
    struct Line {
        int standard;
        std::string text;
    };

    static Target own(int standard) {
        struct stat st {};
        if (::fstat(standard, &st) != 0 || S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) {
            return {standard, standard, Kind::nonBlocking};  // a file never holds a writer up for long
        }
        if (S_ISSOCK(st.st_mode)) return {standard, standard, Kind::socket};
        // A description of its own that never blocks, leaving the flags of the shared one alone.
        const std::string path = "/proc/self/fd/" + std::to_string(standard);
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd > STDERR_FILENO) return {standard, fd, Kind::nonBlocking};
        if (fd >= 0) ::close(fd);
        return {standard, standard, Kind::blocking};
    }
    const Target& target(int standard) const noexcept { return targets_[standard == STDOUT_FILENO ? 0 : 1]; }

    Target targets_[2];
    std::deque<Line> lines_;
    std::size_t offset_ = 0;  // of the first line, written already
    std::size_t bytes_ = 0;
};

void show(Output& output, std::string_view line) {
    const auto message = viewer::decode(line);
    if (!message) {
        output.add(STDERR_FILENO, "log-viewer: skipped a line that is no message: " +
                                      vx::logging::displayText(line.substr(0, 200)));
        return;
    }
    std::visit([&](const auto& m) { output.add(STDOUT_FILENO, viewer::displayLine(m)); }, *message);
}

// Reads one chunk of what arrived, so that one flooding client cannot hold up the others or the
// signal; false when the connection is over.
bool serve(Connection& connection, Output& output) {
    char chunk[65536];
    ssize_t n;
    while ((n = ::read(connection.fd.get(), chunk, sizeof chunk)) < 0 && errno == EINTR) {
    }
    if (n < 0) return errno == EAGAIN;
    if (n == 0) return false;
    connection.buffer.append(chunk, static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (std::size_t end; (end = connection.buffer.find('\n', start)) != std::string::npos; start = end + 1) {
        if (end - start > maxLine) break;
        show(output, std::string_view(connection.buffer).substr(start, end - start));
    }
    connection.buffer.erase(0, start);
    if (connection.buffer.size() > maxLine) {
        output.add(STDERR_FILENO, "log-viewer: a line over 1 MiB; closing that connection");
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        const std::string_view arg = argv[1];
        std::fputs(usage, arg == "--help" || arg == "-h" ? stdout : stderr);
        return arg == "--help" || arg == "-h" ? 0 : 64;
    }
    // Closed at the start, the signal descriptor and the sockets would take their places, and what is
    // printed would land in them.
    vx::process_end::holdTheStandardStreams();
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGPIPE);
    ::sigprocmask(SIG_BLOCK, &signals, nullptr);
    sigdelset(&signals, SIGPIPE);
    UniqueFd signalFd(::signalfd(-1, &signals, SFD_CLOEXEC));

    std::string path;
    vx::msgport::ListeningSocket listening;
    try {
        path = viewer::viewerSocketPath(true);
        listening = vx::msgport::listenAt(path, "log-viewer");
    } catch (const vx::msgport::PortError& error) {
        std::fprintf(stderr, "log-viewer: %s\n", vx::logging::displayText(error.what()).c_str());
        return 1;
    }
    std::fprintf(stderr, "log-viewer: listening on %s\n", vx::logging::displayText(path).c_str());
    std::fflush(stderr);

    const uid_t user = ::geteuid();
    Output output;
    std::list<Connection> connections;
    // Out of descriptors, the waiting connection keeps the socket readable: accepting pauses a while
    // instead of spinning on it.
    constexpr auto acceptPause = std::chrono::milliseconds(100);
    std::optional<std::chrono::steady_clock::time_point> acceptAgainAt;
    for (;;) {
        int timeout = -1;
        if (acceptAgainAt) {
            const auto left = *acceptAgainAt - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero()) {
                acceptAgainAt.reset();
            } else {
                timeout = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
            }
        }
        std::vector<pollfd> fds{{signalFd.get(), POLLIN, 0}, {acceptAgainAt ? -1 : listening.fd.get(), POLLIN, 0},
                                output.waiting()};
        const bool reading = !output.full();
        for (const Connection& c : connections) fds.push_back({reading ? c.fd.get() : -1, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), timeout) < 0) {
            if (errno == EINTR) continue;
            std::perror("log-viewer: poll");
            break;
        }
        if (fds[0].revents != 0) break;
        if (fds[2].revents != 0) output.write();
        if (fds[1].revents != 0) {
            UniqueFd accepted(::accept4(listening.fd.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            if (!accepted && (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)) {
                acceptAgainAt = std::chrono::steady_clock::now() + acceptPause;
            }
            // Only processes of this user may write here.
            if (accepted && vx::msgport::peerHasUser(accepted.get(), user)) {
                connections.push_back({std::move(accepted), {}});
            }
        }
        auto it = connections.begin();
        for (std::size_t i = 3; i < fds.size(); ++i) {
            if (fds[i].revents != 0 && !serve(*it, output)) {
                it = connections.erase(it);
            } else {
                ++it;
            }
        }
        output.write();
    }
    // Remove the socket only while it is still ours.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && st.st_dev == listening.file.st_dev && st.st_ino == listening.file.st_ino) {
        ::unlink(path.c_str());
    }
    // What the terminal takes now; the rest is dropped rather than holding the end.
    output.write();
    return 0;
}
