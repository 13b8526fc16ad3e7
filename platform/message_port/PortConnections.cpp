#include "message_port/PortConnections.hpp"

#include "message_port/ArrivingBytes.hpp"
#include "message_port/PortError.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <malloc.h>
#include <string>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace vx::msgport {

namespace {

constexpr std::uint64_t listenerTag = 0;
constexpr std::uint64_t timerTag = 1;
constexpr std::uint64_t firstConnectionId = 2;

// Bytes read along with a header: small requests arrive whole in one read.
constexpr std::size_t firstReadExtra = 4096;
// New peers accepted per call, so that those already held are read in between.
constexpr int acceptBatch = 64;
constexpr int eventBatch = 64;
// Out of descriptors with nothing of ours to close: accepting is retried after this.
constexpr auto acceptPause = std::chrono::milliseconds(100);
// Once this much of request buffers was released, free memory is given back to the system: the
// allocator keeps freed large blocks for reuse otherwise (its mmap threshold rises with them).
constexpr std::size_t trimAfterReleased = std::size_t{8} << 20;

[[noreturn]] void fail(const std::string& what) {
    throw PortError(PortError::Reason::systemError, what + ": " + std::strerror(errno));
}

} // namespace

struct PortConnections::Connection {
    std::uint64_t id = 0;
    UniqueFd fd;
    Deadline deadline;
    // Epoll events it is registered for; 0 while not registered.
    std::uint32_t watched = 0;
    bool waitsForPeer = false;
    std::list<std::uint64_t>::iterator activity;
    bool queued = false;

    std::array<std::uint8_t, requestHeaderSize> headerBytes{};
    std::size_t headerGot = 0;
    std::optional<RequestHeader> header;
    ArrivingBytes payload;

    std::array<std::uint8_t, replyHeaderSize> replyHeader{};
    std::optional<Bytes> reply;
    std::optional<PendingWrite> pending;
    // The pieces' capacity as last counted in the total.
    std::size_t counted = 0;

    bool requestComplete() const noexcept { return header && (!header->hasPayload || payload.complete()); }
};

PortConnections::PortConnections(int listeningFd, uid_t user, const Limits& limits, Now now)
    : listeningFd_(listeningFd), user_(user), limits_(limits), now_(std::move(now)),
      epoll_(::epoll_create1(EPOLL_CLOEXEC)), timer_(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)), scratch_(64 * 1024),
      nextId_(firstConnectionId) {
    if (!epoll_ || !timer_) {
        fail("epoll");
    }
    if (limits_.maxConnections == 0) {
        limits_.maxConnections = 1;
    }
    epoll_event listener{EPOLLIN, {.u64 = listenerTag}};
    epoll_event timer{EPOLLIN, {.u64 = timerTag}};
    if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, listeningFd_, &listener) != 0 ||
        ::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, timer_.get(), &timer) != 0) {
        fail("epoll_ctl");
    }
}

PortConnections::~PortConnections() { closeAll(); }

void PortConnections::closeAll() noexcept {
    // Closing a descriptor takes it out of the epoll set.
    connections_.clear();
    byActivity_.clear();
    complete_.clear();
    releasedSinceTrim_ += buffered_;
    buffered_ = 0;
    trimIfReleasedMuch();
}

bool PortConnections::recount(Connection& connection) noexcept {
    const std::size_t now = connection.payload.capacity();
    buffered_ = buffered_ - connection.counted + now;
    connection.counted = now;
    return buffered_ <= limits_.maxBufferedBytes;
}

void PortConnections::release(Connection& connection) noexcept {
    buffered_ -= connection.counted;
    releasedSinceTrim_ += connection.counted;
    connection.counted = 0;
}

void PortConnections::trimIfReleasedMuch() noexcept {
    if (releasedSinceTrim_ < trimAfterReleased) {
        return;
    }
    releasedSinceTrim_ = 0;
    ::malloc_trim(0);
}

PortConnections::Outcome PortConnections::serve(const Handler& handler, const std::function<bool()>& valid) {
    if (!valid()) {
        closeAll();
        return Outcome::stopped;
    }
    dropped_ = false;
    epoll_event events[eventBatch];
    int n = 0;
    const auto now = now_();
    int acceptLimit = acceptBatch;
    if (connections_.empty() && !acceptPausedUntil_ && (!armedFor_ || now < *armedFor_)) {
        // Nothing held and no timer due: only the listener can be ready. The usual client connects, sends
        // at once and is answered within this call; taking one connection spares two system calls for it,
        // and any other pending one keeps the listener readable for the next call.
        events[0].data.u64 = listenerTag;
        n = 1;
        acceptLimit = 1;
    } else {
        n = std::max(::epoll_wait(epoll_.get(), events, eventBatch, 0), 0);
    }
    for (int i = 0; i < n; ++i) {
        const std::uint64_t tag = events[i].data.u64;
        if (tag == listenerTag) {
            acceptPending(acceptLimit);
        } else if (tag == timerTag) {
            std::uint64_t expirations = 0;
            static_cast<void>(::read(timer_.get(), &expirations, sizeof expirations));
            // Fired, so no longer armed.
            armedFor_.reset();
        } else if (const auto it = connections_.find(tag); it != connections_.end()) {
            Connection& connection = *it->second;
            if (connection.pending) {
                write(connection);
            } else if (!connection.queued) {
                receive(connection);
            }
        }
    }
    expire();
    const Outcome outcome = runComplete(handler, valid);
    if (outcome == Outcome::stopped) {
        return outcome;
    }
    trimIfReleasedMuch();
    rearm();
    if (outcome == Outcome::served) {
        return outcome;
    }
    return dropped_ ? Outcome::dropped : Outcome::idle;
}

void PortConnections::acceptPending(int limit) {
    for (int i = 0; i < limit; ++i) {
        const int fd = ::accept4(listeningFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                if (closeQuietest()) {
                    continue;
                }
                pauseAccepting();
            }
            return;
        }
        UniqueFd owned(fd);
        if (!peerHasUser(fd, user_)) {
            dropped_ = true;
            continue;
        }
        if (connections_.size() >= limits_.maxConnections && !closeQuietest()) {
            dropped_ = true;
            continue;
        }
        auto connection = std::make_unique<Connection>();
        connection->id = nextId_++;
        connection->fd = std::move(owned);
        connection->deadline = Deadline::after(limits_.receiveTimeout, now_());
        connection->activity = byActivity_.insert(byActivity_.end(), connection->id);
        connection->waitsForPeer = true;
        Connection& held = *connection;
        connections_.emplace(held.id, std::move(connection));
        // Clients send at once after connecting, so the request is usually there already.
        receive(held);
    }
}

void PortConnections::receive(Connection& connection) {
    const std::uint64_t id = connection.id;
    auto drop = [&] {
        close(id);
        dropped_ = true;
    };
    for (;;) {
        ssize_t n = 0;
        if (!connection.header) {
            std::array<std::uint8_t, requestHeaderSize + firstReadExtra> buffer;
            const std::size_t missing = requestHeaderSize - connection.headerGot;
            n = ::recv(connection.fd.get(), buffer.data(), missing + firstReadExtra, MSG_DONTWAIT);
            if (n > 0) {
                const auto got = static_cast<std::size_t>(n);
                const std::size_t forHeader = std::min(got, missing);
                std::copy_n(buffer.begin(), forHeader, connection.headerBytes.begin() + connection.headerGot);
                connection.headerGot += forHeader;
                if (connection.headerGot == requestHeaderSize) {
                    connection.header = decodeRequestHeader(connection.headerBytes);
                    if (!connection.header) {
                        return drop();
                    }
                    connection.payload = ArrivingBytes(connection.header->hasPayload ? connection.header->length : 0);
                    connection.payload.append(buffer.data() + forHeader, got - forHeader);
                    if (!recount(connection)) {
                        return drop();
                    }
                }
            }
        } else {
            // Through the scratch buffer: room reserved ahead of bytes that never come would stay.
            const std::size_t chunk =
                std::min<std::size_t>(connection.header->length - connection.payload.size(), scratch_.size());
            n = ::recv(connection.fd.get(), scratch_.data(), chunk, MSG_DONTWAIT);
            if (n > 0) {
                // A request whose room would pass the bound is refused before it takes more.
                if (buffered_ + connection.payload.roomFor(static_cast<std::size_t>(n)) > limits_.maxBufferedBytes) {
                    return drop();
                }
                connection.payload.append(scratch_.data(), static_cast<std::size_t>(n));
                if (!recount(connection)) {
                    return drop();
                }
            }
        }
        if (n == 0) {
            // The peer hung up before its request was whole.
            return drop();
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && watch(connection, EPOLLIN)) {
                return;
            }
            return drop();
        }
        // A peer still sending has its time-out again for the rest, from now: reading may have taken long.
        connection.deadline.restart(now_());
        if (connection.waitsForPeer) {
            byActivity_.splice(byActivity_.end(), byActivity_, connection.activity);
        }
        if (connection.requestComplete()) {
            break;
        }
    }
    // Whole: nothing more is read from this peer, and it is no longer idle. It may stay in the epoll set:
    // its reply is run within this same call, and writing it either closes the descriptor or watches it
    // for room to write instead.
    if (connection.waitsForPeer) {
        byActivity_.erase(connection.activity);
        connection.waitsForPeer = false;
    }
    connection.queued = true;
    complete_.push_back(id);
}

void PortConnections::write(Connection& connection) {
    const std::size_t left = connection.pending->left();
    switch (writeAvailable(connection.fd.get(), *connection.pending)) {
    case WriteStep::done:
        // One request and one reply per connection.
        close(connection.id);
        return;
    case WriteStep::blocked:
        // A peer still taking its reply has its time-out again for the rest.
        if (connection.pending->left() < left) {
            connection.deadline.restart(now_());
        }
        if (!watch(connection, EPOLLOUT)) {
            break;
        }
        if (!connection.waitsForPeer) {
            connection.activity = byActivity_.insert(byActivity_.end(), connection.id);
            connection.waitsForPeer = true;
        }
        return;
    case WriteStep::failed:
        break;
    }
    close(connection.id);
    dropped_ = true;
}

bool PortConnections::watch(Connection& connection, std::uint32_t events) noexcept {
    if (connection.watched == events) {
        return true;
    }
    epoll_event event{events, {.u64 = connection.id}};
    const int op = connection.watched == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD;
    if (::epoll_ctl(epoll_.get(), op, connection.fd.get(), &event) != 0) {
        return false;
    }
    connection.watched = events;
    return true;
}

void PortConnections::close(std::uint64_t id) noexcept {
    const auto it = connections_.find(id);
    if (it == connections_.end()) {
        return;
    }
    if (it->second->waitsForPeer) {
        byActivity_.erase(it->second->activity);
    }
    release(*it->second);
    // Closing the descriptor takes it out of the epoll set.
    connections_.erase(it);
}

bool PortConnections::closeQuietest() noexcept {
    if (byActivity_.empty()) {
        return false;
    }
    close(byActivity_.front());
    dropped_ = true;
    return true;
}

void PortConnections::expire() {
    const auto now = now_();
    if (acceptPausedUntil_ && now >= *acceptPausedUntil_) {
        epoll_event listener{EPOLLIN, {.u64 = listenerTag}};
        if (::epoll_ctl(epoll_.get(), EPOLL_CTL_MOD, listeningFd_, &listener) == 0) {
            acceptPausedUntil_.reset();
        }
    }
    std::vector<std::uint64_t> late;
    for (const auto& [id, connection] : connections_) {
        if (!connection->queued && connection->deadline.passed(now)) {
            late.push_back(id);
        }
    }
    for (const auto id : late) {
        // Bytes a peer moved while this side did not look (a handler ran long, the process was short of
        // CPU, more peers were ready than one call takes) are progress all the same: a last look first.
        if (const auto it = connections_.find(id); it != connections_.end()) {
            Connection& connection = *it->second;
            if (connection.pending) {
                write(connection);
            } else {
                receive(connection);
            }
        }
        if (const auto it = connections_.find(id);
            it != connections_.end() && !it->second->queued && it->second->deadline.passed(now)) {
            close(id);
            dropped_ = true;
        }
    }
}

PortConnections::Outcome PortConnections::runComplete(const Handler& handler, const std::function<bool()>& valid) {
    bool served = false;
    while (!complete_.empty()) {
        const std::uint64_t id = complete_.front();
        complete_.pop_front();
        if (connections_.find(id) == connections_.end()) {
            continue;
        }
        if (!valid()) {
            closeAll();
            return Outcome::stopped;
        }
        Connection* connection = connections_.at(id).get();
        std::optional<Bytes> payload;
        if (connection->header->hasPayload) {
            payload = connection->payload.joined();
        }
        release(*connection);
        std::optional<Bytes> reply;
        try {
            reply = handler(connection->header->messageId, std::move(payload));
        } catch (...) {
            close(id);
            dropped_ = true;
            continue;
        }
        served = true;
        const auto it = connections_.find(id);
        if (it == connections_.end()) {
            continue;
        }
        connection = it->second.get();
        if (reply && reply->size() > maxFrameDataSize) {
            close(id);
            dropped_ = true;
            continue;
        }
        connection->queued = false;
        connection->replyHeader =
            encodeReplyHeader({reply.has_value(), reply ? static_cast<std::uint32_t>(reply->size()) : 0u});
        connection->reply = std::move(reply);
        const auto& data = connection->reply;
        connection->pending.emplace(connection->replyHeader.data(), connection->replyHeader.size(),
                                    data ? data->data() : nullptr, data ? data->size() : 0);
        // After the handler, which may have taken a while.
        connection->deadline = Deadline::after(limits_.sendTimeout, now_());
        write(*connection);
    }
    return served ? Outcome::served : Outcome::idle;
}

void PortConnections::rearm() {
    std::optional<Clock::time_point> earliest = acceptPausedUntil_;
    for (const auto& [id, connection] : connections_) {
        if (connection->deadline.infinite()) {
            continue;
        }
        const auto at = connection->deadline.at();
        if (!earliest || at < *earliest) {
            earliest = at;
        }
    }
    // A timer armed for no later is left alone, even when nothing waits any more or a deadline moved
    // later as bytes came: firing early costs one wake-up, which re-arms it for what is due then, while
    // arming and disarming around every slow peer cost two system calls each time.
    if (!earliest || (armedFor_ && *armedFor_ <= *earliest)) {
        return;
    }
    itimerspec when{};
    // A time already passed still fires: at least one nanosecond from the clock's start.
    const auto since = std::max(earliest->time_since_epoch(), std::chrono::steady_clock::duration(1));
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    when.it_value.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    when.it_value.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    if (::timerfd_settime(timer_.get(), TFD_TIMER_ABSTIME, &when, nullptr) == 0) {
        armedFor_ = earliest;
    }
}

void PortConnections::pauseAccepting() noexcept {
    epoll_event none{0, {.u64 = listenerTag}};
    if (::epoll_ctl(epoll_.get(), EPOLL_CTL_MOD, listeningFd_, &none) == 0) {
        acceptPausedUntil_ = now_() + acceptPause;
    }
}

} // namespace vx::msgport
