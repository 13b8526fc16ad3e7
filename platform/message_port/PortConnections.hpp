#pragma once

#include "message_port/Frame.hpp"
#include "message_port/SocketIo.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <sys/types.h>
#include <unordered_map>
#include <vector>

namespace vx::msgport {

// The connections of one listening socket, served without ever waiting on a peer: many are read at
// once, so a client that stalls holds nothing but its own connection. The time-outs count only the
// time a connection waits for its peer: one that brings no bytes of its request for receiveTimeout,
// or takes no bytes of its reply for sendTimeout, is closed; one that keeps going may take as long
// as it needs. Each time-out counts from a reading of the clock taken after the bytes moved, and a
// connection is closed only once a last look finds its peer moved none meanwhile: bytes that came
// while this side was busy or short of CPU are progress all the same.
// A request's buffer grows only as its bytes arrive, whatever length its header announces, in pieces
// (ArrivingBytes) that are joined once it is whole; the buffers of all connections together stay
// within maxBufferedBytes: a request whose bytes would pass it is refused by closing its connection,
// and the others are served. Large buffers once released are given back to the system. Complete requests are handed to the handler one at a time, in the order
// they became complete; replies are written as the peers take them. Not meant for other layers:
// LocalPort's.
class PortConnections {
public:
    using Bytes = std::vector<std::uint8_t>;
    using Handler = std::function<std::optional<Bytes>(std::int32_t messageId, std::optional<Bytes> payload)>;

    struct Limits {
        // How long a connection may wait for the next bytes of its request, and for its peer to take
        // more of its reply.
        Seconds receiveTimeout{1.0};
        Seconds sendTimeout{1.0};
        // Connections held at once; beyond it the one whose peer has been quiet longest is closed.
        std::size_t maxConnections = 256;
        // Request bytes held at once across all connections (buffer capacity, not announced lengths).
        std::size_t maxBufferedBytes = std::size_t{256} << 20;
    };

    using Clock = std::chrono::steady_clock;
    // Where the time comes from: the steady clock, or a clock a test controls.
    using Now = std::function<Clock::time_point()>;

    enum class Outcome {
        idle,    // nothing was complete
        served,  // at least one handler ran
        dropped, // connections were closed without calling the handler, none was served
        stopped, // `valid` said no: every connection is closed
    };

    // Watches `listeningFd` (non-blocking, owned by the caller) for peers running as `user`.
    // Throws PortError.
    PortConnections(int listeningFd, uid_t user, const Limits& limits, Now now = Clock::now);
    PortConnections(const PortConnections&) = delete;
    PortConnections& operator=(const PortConnections&) = delete;
    ~PortConnections();

    // Readable whenever serve() has something to do: a new peer, bytes, a writable peer, a time-out.
    int pollFd() const noexcept { return epoll_.get(); }

    // Does what is ready, without waiting. `valid` is asked before every handler call; once it says
    // no, every connection is closed and the outcome is stopped.
    Outcome serve(const Handler& handler, const std::function<bool()>& valid);

    // Closes every connection.
    void closeAll() noexcept;

    std::size_t connectionCount() const noexcept { return connections_.size(); }

private:
    struct Connection;

    void acceptPending(int limit);
    // Bytes moved restart the connection's deadline from a fresh reading of the clock.
    void receive(Connection& connection);
    void write(Connection& connection);
    bool watch(Connection& connection, std::uint32_t events) noexcept;
    void close(std::uint64_t id) noexcept;
    bool closeQuietest() noexcept;
    void expire();
    Outcome runComplete(const Handler& handler, const std::function<bool()>& valid);
    void rearm();
    void pauseAccepting() noexcept;
    // Counts a connection's payload buffer again after it changed; false when the total would pass
    // the bound (the caller refuses the request).
    bool recount(Connection& connection) noexcept;
    // The connection's buffer leaves the count (closed, or handed to the handler).
    void release(Connection& connection) noexcept;
    void trimIfReleasedMuch() noexcept;

    int listeningFd_;
    uid_t user_;
    Limits limits_;
    Now now_;
    UniqueFd epoll_;
    UniqueFd timer_;
    // Payload bytes are read here and then appended, so a payload grows only by what arrived.
    Bytes scratch_;
    std::unordered_map<std::uint64_t, std::unique_ptr<Connection>> connections_;
    // Connections that wait for their peer, the quietest first.
    std::list<std::uint64_t> byActivity_;
    // Requests read whole, in the order they became complete.
    std::deque<std::uint64_t> complete_;
    std::uint64_t nextId_;
    std::optional<Clock::time_point> acceptPausedUntil_;
    std::optional<Clock::time_point> armedFor_;
    bool dropped_ = false;
    std::size_t buffered_ = 0;
    // Bytes released since memory was last given back.
    std::size_t releasedSinceTrim_ = 0;
};

} // namespace vx::msgport
