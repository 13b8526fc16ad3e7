// log-viewer: listens on the remote-log-viewer socket of this user and prints every message of every
// connected process on stdout, one line each. See --help.

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "logging/DisplayText.hpp"
#include "message_port/ListeningSocket.hpp"
#include "message_port/PortError.hpp"
#include "message_port/SocketIo.hpp"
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
connection. Runs until SIGINT or SIGTERM, then removes its socket.

Exit status: 0 after SIGINT or SIGTERM; 64 on a usage error; 1 when the socket cannot be served
(another viewer runs, or the runtime folder is not private to this user).
)";

constexpr std::size_t maxLine = viewer::maxLineBytes;

struct Connection {
    UniqueFd fd;
    std::string buffer;
};

void print(FILE* stream, const std::string& line) {
    // The two streams stay in the order of what arrived.
    if (stream == stderr) std::fflush(stdout);
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fputc('\n', stream);
}

void show(std::string_view line) {
    const auto message = viewer::decode(line);
    if (!message) {
        print(stderr, "log-viewer: skipped a line that is no message: " + vx::logging::displayText(line.substr(0, 200)));
        return;
    }
    std::visit([](const auto& m) { print(stdout, viewer::displayLine(m)); }, *message);
}

// Reads one chunk of what arrived, so that one flooding client cannot hold up the others or the
// signal; false when the connection is over.
bool serve(Connection& connection) {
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
        show(std::string_view(connection.buffer).substr(start, end - start));
    }
    connection.buffer.erase(0, start);
    if (connection.buffer.size() > maxLine) {
        print(stderr, "log-viewer: a line over 1 MiB; closing that connection");
        return false;
    }
    std::fflush(stdout);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        const std::string_view arg = argv[1];
        std::fputs(usage, arg == "--help" || arg == "-h" ? stdout : stderr);
        return arg == "--help" || arg == "-h" ? 0 : 64;
    }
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
        std::vector<pollfd> fds{{signalFd.get(), POLLIN, 0}, {acceptAgainAt ? -1 : listening.fd.get(), POLLIN, 0}};
        for (const Connection& c : connections) fds.push_back({c.fd.get(), POLLIN, 0});
        if (::poll(fds.data(), fds.size(), timeout) < 0) {
            if (errno == EINTR) continue;
            std::perror("log-viewer: poll");
            break;
        }
        if (fds[0].revents != 0) break;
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
        for (std::size_t i = 2; i < fds.size(); ++i) {
            if (fds[i].revents != 0 && !serve(*it)) {
                it = connections.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Remove the socket only while it is still ours.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && st.st_dev == listening.file.st_dev && st.st_ino == listening.file.st_ino) {
        ::unlink(path.c_str());
    }
    std::fflush(stdout);
    return 0;
}
