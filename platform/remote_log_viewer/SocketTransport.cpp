#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "message_port/PortPath.hpp"
#include "message_port/SocketIo.hpp"
#include "remote_log_viewer/Transport.hpp"

namespace vx::remote_log_viewer {

std::string viewerSocketPath(bool createFolder) {
    using msgport::DirectoryAccess;
    return msgport::privateRuntimeDirectory("remote-log-viewer",
                                            createFolder ? DirectoryAccess::create : DirectoryAccess::peerChecked,
                                            ::geteuid()) +
           "/viewer.sock";
}

SocketTransport::SocketTransport(std::string path) : path_(std::move(path)) {}

SocketTransport::~SocketTransport() { disconnect(); }

bool SocketTransport::connect() {
    disconnect();
    sockaddr_un addr{};
    if (path_.size() >= sizeof addr.sun_path) return false;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path_.data(), path_.size());
    msgport::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return false;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return false;
    // A listener of another user gets nothing, not even the first line.
    if (!msgport::peerHasUser(fd.get(), ::geteuid())) return false;
    fd_ = fd.release();
    return true;
}

bool SocketTransport::send(std::string_view bytes) {
    if (fd_ < 0) return false;
    while (!bytes.empty()) {
        const ssize_t written = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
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
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

}  // namespace vx::remote_log_viewer
