#include "message_port/SendRequest.hpp"

#include "message_port/Frame.hpp"
#include "message_port/PortError.hpp"
#include "message_port/PortPath.hpp"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>

namespace vx::msgport {

namespace {

SendStatus connectTo(int fd, const std::string& path, Seconds sendTimeout) {
    // A listener whose backlog is full makes connect() wait; SO_SNDTIMEO bounds that wait.
    const double s = sendTimeout.count();
    if (!(s > 0)) {
        if (!setNonBlocking(fd)) {
            return SendStatus::transportError;
        }
    } else if (s < 1e9) {
        timeval tv{};
        tv.tv_sec = static_cast<time_t>(s);
        tv.tv_usec = static_cast<suseconds_t>((s - std::floor(s)) * 1e6);
        if (tv.tv_sec == 0 && tv.tv_usec == 0) {
            tv.tv_usec = 1;
        }
        if (::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0) {
            return SendStatus::transportError;
        }
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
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
        case EINPROGRESS:
            return SendStatus::sendTimeout;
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
    const Deadline sendDeadline = Deadline::after(sendTimeout);
    if (payload && payload->size() > maxFrameDataSize) {
        return {SendStatus::transportError, std::nullopt};
    }
    std::string path;
    try {
        path = socketPath(name, DirectoryAccess::lookUp);
    } catch (const PortError&) {
        return {SendStatus::portInvalid, std::nullopt};
    }

    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) {
        return {SendStatus::transportError, std::nullopt};
    }
    if (SendStatus s = connectTo(fd.get(), path, sendTimeout); s != SendStatus::success) {
        return {s, std::nullopt};
    }
    // A listener of another user is not our port, whoever placed it there.
    if (!peerIsSameUser(fd.get())) {
        return {SendStatus::portInvalid, std::nullopt};
    }
    if (!setNonBlocking(fd.get())) {
        return {SendStatus::transportError, std::nullopt};
    }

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

    const Deadline receiveDeadline = Deadline::after(receiveTimeout);
    std::array<std::uint8_t, replyHeaderSize> replyBytes{};
    std::size_t got = 0;
    switch (readExact(fd.get(), replyBytes.data(), replyBytes.size(), receiveDeadline, &got)) {
    case IoResult::ok:
        break;
    case IoResult::timedOut:
        return {SendStatus::receiveTimeout, std::nullopt};
    case IoResult::closed:
        return {got == 0 ? SendStatus::becameInvalid : SendStatus::transportError, std::nullopt};
    case IoResult::error:
        return {SendStatus::transportError, std::nullopt};
    }
    const auto replyHeader = decodeReplyHeader(replyBytes);
    if (!replyHeader) {
        return {SendStatus::transportError, std::nullopt};
    }
    if (!replyHeader->hasData) {
        return {SendStatus::success, std::nullopt};
    }
    std::vector<std::uint8_t> data(replyHeader->length);
    switch (readExact(fd.get(), data.data(), data.size(), receiveDeadline)) {
    case IoResult::ok:
        return {SendStatus::success, std::move(data)};
    case IoResult::timedOut:
        return {SendStatus::receiveTimeout, std::nullopt};
    case IoResult::closed:
    case IoResult::error:
        break;
    }
    return {SendStatus::transportError, std::nullopt};
}

} // namespace vx::msgport
