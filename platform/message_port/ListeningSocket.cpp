/*
 * Creates the listening Unix socket for a path. Under an exclusive lock on the path's directory,
 * it checks any file already at the path and removes it when it is a socket nobody accepts on. It
 * then binds, restricts the file to mode 0600, listens, and records the file's identity.
 */
#include "message_port/ListeningSocket.hpp"

#include "message_port/PortError.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace vx::msgport {

namespace {

// Reads errno, so it must be called before anything else can change it.
[[noreturn]] void fail(PortError::Reason reason, const std::string& what) {
    throw PortError(reason, what + ": " + std::strerror(errno));
}

sockaddr_un addressOf(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // A path too long for sun_path is cut short to leave room for the terminating zero, which the
    // zeroed address supplies.
    std::memcpy(addr.sun_path, path.data(), std::min(path.size(), sizeof addr.sun_path - 1));
    return addr;
}

// True when somebody accepts connections on the socket file.
bool isLive(const std::string& path) {
    UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!probe) {
        fail(PortError::Reason::systemError, "socket");
    }
    const sockaddr_un addr = addressOf(path);
    if (::connect(probe.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
        return true;
    }
    // A full backlog still means a live listener.
    return errno != ECONNREFUSED;
}

} // namespace

ListeningSocket listenAt(const std::string& path, std::string_view what) {
    const std::string directory = path.substr(0, path.rfind('/'));
    UniqueFd dirLock(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dirLock) {
        fail(PortError::Reason::directoryUnavailable, "open " + directory);
    }
    // Held by a port being made elsewhere for a few system calls; a holder that keeps it (stopped, or a
    // program of the same user that took it) must not stop this process for ever.
    const auto lockGivenUpAt = std::chrono::steady_clock::now() + directoryLockPatience;
    // Retried every 5 ms until directoryLockPatience passes, about a thousand tries for 5 s; the
    // lock stays held while dirLock is open, covering the checks, unlink and bind below.
    while (::flock(dirLock.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) {
            continue;
        }
        if (errno != EWOULDBLOCK) {
            fail(PortError::Reason::systemError, "flock " + directory);
        }
        if (std::chrono::steady_clock::now() >= lockGivenUpAt) {
            throw PortError(PortError::Reason::directoryUnavailable,
                            "another process has held the lock of " + directory + " for " +
                                std::to_string(directoryLockPatience.count()) + " s");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    struct stat st {};
    // lstat rather than stat, so a symbolic link at the path is refused as not a socket instead of
    // being followed.
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            throw PortError(PortError::Reason::nameInUse, std::string(what) + ": " + path + " is not a socket");
        }
        if (isLive(path)) {
            throw PortError(PortError::Reason::nameInUse, std::string(what) + " is served by another process");
        }
        // ENOENT is tolerated, since the file may already be gone.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            fail(PortError::Reason::systemError, "unlink " + path);
        }
    } else if (errno != ENOENT) {
        fail(PortError::Reason::systemError, "lstat " + path);
    }

    ListeningSocket listening{UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)), {}};
    if (!listening.fd) {
        fail(PortError::Reason::systemError, "socket");
    }
    const sockaddr_un addr = addressOf(path);
    if (::bind(listening.fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        fail(errno == EADDRINUSE ? PortError::Reason::nameInUse : PortError::Reason::systemError, "bind " + path);
    }
    if (::chmod(path.c_str(), 0600) != 0 || ::listen(listening.fd.get(), SOMAXCONN) != 0 ||
        ::lstat(path.c_str(), &listening.file) != 0) {
        // errno is saved around unlink so that the reported error is the one from chmod, listen or
        // lstat.
        const int saved = errno;
        ::unlink(path.c_str());
        errno = saved;
        fail(PortError::Reason::systemError, "listen " + path);
    }
    return listening;
}

} // namespace vx::msgport
