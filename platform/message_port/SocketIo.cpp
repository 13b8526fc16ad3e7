#include "message_port/SocketIo.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace vx::msgport {

Deadline Deadline::after(Seconds timeout) noexcept { return after(timeout, std::chrono::steady_clock::now()); }

Deadline Deadline::after(Seconds timeout, std::chrono::steady_clock::time_point from) noexcept {
    Deadline d;
    const double s = timeout.count();
    // About thirty years: beyond that a time-out means "wait for ever".
    if (!(s < 1e9)) {
        d.infinite_ = !std::isnan(s);
        d.at_ = from;
        return d;
    }
    d.timeout_ = s > 0 ? std::chrono::duration_cast<std::chrono::steady_clock::duration>(timeout)
                       : std::chrono::steady_clock::duration::zero();
    d.restart(from);
    return d;
}

std::chrono::steady_clock::duration Deadline::left() const noexcept { return at_ - std::chrono::steady_clock::now(); }

int Deadline::pollTimeoutMs() const noexcept {
    if (infinite_) {
        return -1;
    }
    const auto left = at_ - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) {
        return 0;
    }
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

namespace {

IoResult classifyError(int err) noexcept {
    return (err == EPIPE || err == ECONNRESET || err == ENOTCONN) ? IoResult::closed : IoResult::error;
}

// Bytes written on `fd` that the peer has not read yet, counted in the kernel's buffers: it drops as the
// peer reads, by a whole buffer of at most some tens of KiB at a time.
std::size_t unreadByPeer(int fd) noexcept {
    int bytes = 0;
    return ::ioctl(fd, SIOCOUTQ, &bytes) == 0 && bytes > 0 ? static_cast<std::size_t>(bytes) : 0;
}

IoResult waitFor(int fd, short events, Deadline& deadline) noexcept {
    // A peer reading what was written is making progress, though nothing wakes us for it: a socket is
    // writable again only once the peer has read most of what it holds, and a reply comes only once it
    // has read all. So while the peer has bytes left to read, they are looked at every eighth of the
    // time-out, and fewer than before count as progress.
    const auto slice = std::chrono::ceil<std::chrono::milliseconds>(deadline.timeout() / 8).count();
    const int lookEveryMs = static_cast<int>(std::clamp<long long>(slice, 1, INT_MAX));
    std::size_t unread = unreadByPeer(fd);
    for (;;) {
        int timeout = deadline.pollTimeoutMs();
        if (unread > 0 && !deadline.infinite()) {
            timeout = std::min(timeout, lookEveryMs);
        }
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, timeout);
        if (n > 0) {
            return IoResult::ok;
        }
        if (n == 0) {
            if (const std::size_t unreadNow = unread > 0 ? unreadByPeer(fd) : 0; unreadNow < unread) {
                unread = unreadNow;
                deadline.restart();
            } else if (deadline.pollTimeoutMs() == 0) {
                return IoResult::timedOut;
            }
            continue;
        }
        if (errno != EINTR) {
            return IoResult::error;
        }
    }
}

} // namespace

PendingWrite::PendingWrite(const std::uint8_t* first, std::size_t firstSize, const std::uint8_t* second,
                           std::size_t secondSize) noexcept
    : iov{{const_cast<std::uint8_t*>(first), firstSize}, {const_cast<std::uint8_t*>(second), secondSize}} {
    while (index < 2 && iov[index].iov_len == 0) {
        ++index;
    }
}

WriteStep writeAvailable(int fd, PendingWrite& pending) noexcept {
    while (!pending.done()) {
        msghdr msg{};
        msg.msg_iov = pending.iov + pending.index;
        msg.msg_iovlen = static_cast<std::size_t>(2 - pending.index);
        const ssize_t n = ::sendmsg(fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno == EAGAIN || errno == EWOULDBLOCK ? WriteStep::blocked : WriteStep::failed;
        }
        auto left = static_cast<std::size_t>(n);
        while (pending.index < 2 && left >= pending.iov[pending.index].iov_len) {
            left -= pending.iov[pending.index].iov_len;
            pending.iov[pending.index].iov_len = 0;
            ++pending.index;
        }
        // Skip empty buffers, so that done() holds as soon as nothing is left.
        while (pending.index < 2 && pending.iov[pending.index].iov_len == 0) {
            ++pending.index;
        }
        if (pending.index < 2) {
            pending.iov[pending.index].iov_base = static_cast<std::uint8_t*>(pending.iov[pending.index].iov_base) + left;
            pending.iov[pending.index].iov_len -= left;
        }
    }
    return WriteStep::done;
}

IoResult writeAll(int fd, const std::uint8_t* first, std::size_t firstSize, const std::uint8_t* second,
                  std::size_t secondSize, Deadline& deadline) noexcept {
    PendingWrite pending(first, firstSize, second, secondSize);
    for (;;) {
        const std::size_t left = pending.left();
        const WriteStep step = writeAvailable(fd, pending);
        const int error = errno;
        if (pending.left() < left) {
            deadline.restart();
        }
        switch (step) {
        case WriteStep::done:
            return IoResult::ok;
        case WriteStep::failed:
            return classifyError(error);
        case WriteStep::blocked:
            if (IoResult r = waitFor(fd, POLLOUT, deadline); r != IoResult::ok) {
                return r;
            }
            break;
        }
    }
}

IoResult readAtLeast(int fd, std::uint8_t* data, std::size_t capacity, std::size_t minimum, Deadline& deadline,
                     std::size_t* read, bool waitFirst) noexcept {
    std::size_t done = 0;
    IoResult result = IoResult::ok;
    bool wait = waitFirst;
    while (done < minimum) {
        if (wait) {
            if (result = waitFor(fd, POLLIN, deadline); result != IoResult::ok) {
                break;
            }
        }
        wait = true;
        const ssize_t n = ::recv(fd, data + done, capacity - done, MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            deadline.restart();
            continue;
        }
        if (n == 0) {
            result = IoResult::closed;
            break;
        }
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
            continue;
        }
        result = classifyError(errno);
        break;
    }
    *read = done;
    return result;
}

bool peerHasUser(int fd, uid_t uid) noexcept {
    ucred cred{};
    socklen_t length = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof cred) {
        return false;
    }
    return cred.uid == uid;
}

} // namespace vx::msgport
