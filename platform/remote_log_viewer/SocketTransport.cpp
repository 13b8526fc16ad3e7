#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "message_port/PortPath.hpp"
#include "message_port/SocketIo.hpp"
#include "process_end/OwningProcess.hpp"
#include "remote_log_viewer/Transport.hpp"

namespace vx::remote_log_viewer {

std::string viewerSocketPath(bool createFolder) {
    using msgport::DirectoryAccess;
    return msgport::privateRuntimeDirectory("remote-log-viewer",
                                            createFolder ? DirectoryAccess::create : DirectoryAccess::peerChecked,
                                            ::geteuid()) +
           "/viewer.sock";
}

SocketTransport::SocketTransport(std::string path, std::chrono::milliseconds stallLimit)
    : path_(std::move(path)), stallLimit_(stallLimit) {}

SocketTransport::~SocketTransport() { disconnect(); }

bool SocketTransport::connect() {
    disconnect();
    if (!owner_.isCurrent()) return false;
    sockaddr_un addr{};
    if (path_.size() >= sizeof addr.sun_path) return false;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path_.data(), path_.size());
    // Non-blocking: a viewer whose queue of connections is full answers EAGAIN at once instead of holding the sender.
    msgport::UniqueFd fd(process_end::aboveStandardStreams(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)));
    if (!fd) return false;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return false;
    // A listener of another user gets nothing, not even the first line.
    if (!msgport::peerHasUser(fd.get(), ::geteuid())) return false;
    fd_ = fd.release();
    process_end::closeInForkedChildren(fd_);
    return true;
}

bool SocketTransport::send(std::string_view bytes) {
    if (fd_ < 0) return false;
    // The limit counts only time in which the viewer took nothing.
    while (!bytes.empty()) {
        const ssize_t written = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && errno == EAGAIN) {
            pollfd p{fd_, POLLOUT, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(stallLimit_.count()));
            if (ready > 0 || (ready < 0 && errno == EINTR)) continue;
        }
        return false;
    }
    return true;
}

bool SocketTransport::alive() {
    if (fd_ < 0) return false;
    // The viewer never writes: anything readable, end of file included, means it has gone.
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, 0);
    return ready == 0 || (ready < 0 && errno == EINTR);
}

void SocketTransport::disconnect() {
    if (fd_ < 0) return;
    // In a forked child the socket was closed as the child began; its number may be another's by now.
    if (owner_.isCurrent()) {
        process_end::forgetInForkedChildren(fd_);
        ::close(fd_);
    }
    fd_ = -1;
}

}  // namespace vx::remote_log_viewer
