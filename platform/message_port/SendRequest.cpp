/*
 * Client side of one request: it connects to the port's socket, checks that the listener runs as
 * this user, writes the header and optional payload, then reads a reply header and any data. Each
 * failure maps to a SendStatus. The send deadline covers connecting and writing and is restarted
 * once connected; the receive deadline starts after the last request byte.
 */
#include "message_port/SendRequest.hpp"

#include "message_port/ArrivingBytes.hpp"
#include "message_port/Frame.hpp"
#include "message_port/PortError.hpp"
#include "message_port/PortPath.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <sys/un.h>

namespace vx::msgport {

namespace {

SendStatus connectTo(int fd, const std::string& path, const Deadline& deadline) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // socketPathIn keeps paths within 107 bytes, and addr was zeroed, so sun_path stays
    // NUL-terminated.
    std::memcpy(addr.sun_path, path.data(), path.size());
    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
            return SendStatus::success;
        }
        switch (errno) {
        case EINTR:
            continue;
        case EISCONN:
            return SendStatus::success;
        case EAGAIN:
            // The listener's backlog is full, and Unix sockets cannot be polled for that to change.
            if (deadline.pollTimeoutMs() == 0) {
                return SendStatus::sendTimeout;
            }
            ::usleep(1000);
            continue;
        // These mean nothing usable listens at the path: no file, a socket without a listener, or
        // something that is not a stream socket.
        case ENOENT:
        case ENOTDIR:
        case ECONNREFUSED:
        case EACCES:
        case EPERM:
        case ENOTSOCK:
        case EPROTOTYPE:
            return SendStatus::portInvalid;
        default:
            return SendStatus::transportError;
        }
    }
}

} // namespace

SendResult sendRequest(std::string_view name, std::int32_t messageId,
                       std::optional<std::span<const std::uint8_t>> payload, Seconds sendTimeout,
                       Seconds receiveTimeout) {
    Deadline sendDeadline = Deadline::after(sendTimeout);
    // Checked before any path or socket work; an oversized payload is reported as transportError.
    if (payload && payload->size() > maxFrameDataSize) {
        return {SendStatus::transportError, std::nullopt};
    }
    // One geteuid() serves both the path and the peer check, so both refer to the same user.
    const uid_t user = ::geteuid();
    std::string path;
    try {
        path = socketPath(name, DirectoryAccess::peerChecked, user);
    } catch (const PortError&) {
        return {SendStatus::portInvalid, std::nullopt};
    }

    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) {
        return {SendStatus::transportError, std::nullopt};
    }
    if (SendStatus s = connectTo(fd.get(), path, sendDeadline); s != SendStatus::success) {
        return {s, std::nullopt};
    }
    // A listener of another user is not our port, whoever placed it there.
    if (!peerHasUser(fd.get(), user)) {
        return {SendStatus::portInvalid, std::nullopt};
    }
    // Connected: the listener took us, which is progress.
    sendDeadline.restart();

    const auto header = encodeRequestHeader(
        {messageId, payload.has_value(), payload ? static_cast<std::uint32_t>(payload->size()) : 0u});
    switch (writeAll(fd.get(), header.data(), header.size(), payload ? payload->data() : nullptr,
                     payload ? payload->size() : 0, sendDeadline)) {
    case IoResult::ok:
        break;
    case IoResult::timedOut:
        return {SendStatus::sendTimeout, std::nullopt};
    case IoResult::closed:
        return {SendStatus::becameInvalid, std::nullopt};
    case IoResult::error:
        return {SendStatus::transportError, std::nullopt};
    }

    // From the last byte of the request: the server's handling counts as time without progress.
    Deadline receiveDeadline = Deadline::after(receiveTimeout);
    // Header and, for small replies, the data in one read.
    std::array<std::uint8_t, replyHeaderSize + 4096> buffer{};
    std::size_t got = 0;
    // Reads at least the header, up to 4096 data bytes beyond it in the same call; got counts
    // everything read.
    switch (readAtLeast(fd.get(), buffer.data(), buffer.size(), replyHeaderSize, receiveDeadline, &got)) {
    case IoResult::ok:
        break;
    case IoResult::timedOut:
        return {SendStatus::receiveTimeout, std::nullopt};
    case IoResult::closed:
        // A close before any byte means the server dropped the request without replying; a close
        // mid-header is a broken reply.
        return {got == 0 ? SendStatus::becameInvalid : SendStatus::transportError, std::nullopt};
    case IoResult::error:
        return {SendStatus::transportError, std::nullopt};
    }
    const auto replyHeader = decodeReplyHeader(std::span<const std::uint8_t, replyHeaderSize>(buffer.data(), replyHeaderSize));
    if (!replyHeader) {
        return {SendStatus::transportError, std::nullopt};
    }
    // A reply without data succeeds with nullopt.
    if (!replyHeader->hasData) {
        return {SendStatus::success, std::nullopt};
    }
    // The data grows as it arrives, never ahead of it: a reply may announce 64 MiB and send nothing more.
    const std::size_t length = replyHeader->length;
    ArrivingBytes data(length);
    data.append(buffer.data() + replyHeaderSize, got - replyHeaderSize);
    std::array<std::uint8_t, 64 * 1024> scratch;
    while (!data.complete()) {
        std::size_t arrived = 0;
        // Each read asks for no more than the bytes still missing: a 100000-byte reply with 4096
        // already held asks for 65536, then 30368.
        const IoResult result = readAtLeast(fd.get(), scratch.data(), std::min(scratch.size(), length - data.size()), 1,
                                            receiveDeadline, &arrived);
        data.append(scratch.data(), arrived);
        if (result == IoResult::timedOut) {
            return {SendStatus::receiveTimeout, std::nullopt};
        }
        if (result != IoResult::ok) {
            return {SendStatus::transportError, std::nullopt};
        }
    }
    return {SendStatus::success, data.joined()};
}

} // namespace vx::msgport
