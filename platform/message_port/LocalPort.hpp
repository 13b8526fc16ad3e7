#pragma once

#include "message_port/PortConnections.hpp"
#include "message_port/SocketIo.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace vx::msgport {

// Answers one request: the message id and the payload (absent and empty are distinct); returns the reply
// data, or nothing for a reply without data.
using MessageHandler =
    std::function<std::optional<std::vector<std::uint8_t>>(std::int32_t messageId,
                                                          std::optional<std::vector<std::uint8_t>> payload)>;

struct LocalPortOptions {
    // A port of the same name that this process serves is invalidated and its name taken over;
    // without this, creating the second port fails with nameInUse.
    bool allowInProcessTakeover = false;
    // Per connection: how long a client may stay silent while it delivers its request, and stop
    // taking its reply; one that keeps going may take longer.
    Seconds receiveTimeout{1.0};
    Seconds sendTimeout{1.0};
    // Connections held open at once; beyond it, the one whose client has been quiet longest is closed.
    std::size_t maxConnections = 256;
    // Request bytes buffered at once across all connections; a request whose bytes would pass it is
    // refused by closing its connection.
    std::size_t maxBufferedBytes = std::size_t{256} << 20;
};

enum class ServeOutcome {
    served,       // at least one handler ran and its reply was written or is being written
    noConnection, // nothing was complete (a spurious wake-up, or requests still on their way)
    dropped,      // connections were closed without calling the handler, and none was served
    invalidated,  // the port is invalid; every connection is closed and nothing more will be served
};

// The serving end of a named port: a listening Unix socket bound to socketPath(name).
// Watch pollFd() for readability (it also becomes readable once the port is invalidated) and call
// serveReady() from one thread at a time. Invalidation and release may happen on any thread.
class LocalPort {
    struct Private;

public:
    // Binds the name. A socket file nobody listens on is reclaimed; a live server of another process
    // keeps its name. Throws PortError.
    static std::shared_ptr<LocalPort> create(std::string_view name, const LocalPortOptions& options = {});

    LocalPort(const Private&, std::string name, std::string path, int fd, dev_t device, ino_t inode, uid_t user,
              const LocalPortOptions& options, std::unique_ptr<PortConnections> connections);
    LocalPort(const LocalPort&) = delete;
    LocalPort& operator=(const LocalPort&) = delete;
    // Invalidates the port, then closes the socket.
    ~LocalPort();

    const std::string& name() const noexcept { return name_; }
    const std::string& path() const noexcept { return path_; }
    int listeningFd() const noexcept { return fd_.get(); }

    // False once invalidate() ran, also when a newer port of this process took the name over.
    bool isValid() const noexcept { return valid_.load(std::memory_order_acquire); }

    // Removes the socket file (when it is still ours), stops accepting and closes every pending
    // connection, so that their clients see the port become invalid. Idempotent.
    void invalidate() noexcept;

    // Readable whenever serveReady() has something to do; watch this one rather than listeningFd().
    int pollFd() const noexcept;

    // Serves what is ready without waiting on any client: accepts pending connections (checking each
    // peer's user), reads whatever bytes have arrived on every held connection, closes those whose
    // receive or send time-out has passed, calls the handler once for each request that is now whole,
    // in the order they became whole (never for a malformed frame, nor after invalidation), and
    // writes the replies as far as the clients take them. Never throws; a handler that throws has its
    // connection dropped.
    ServeOutcome serveReady(const MessageHandler& handler);

private:
    void invalidateRegistered() noexcept;

    std::string name_;
    std::string path_;
    UniqueFd fd_;
    dev_t device_;
    ino_t inode_;
    uid_t user_; // the effective user that created the port; peers must run as it
    LocalPortOptions options_;
    std::uint64_t serial_;
    pid_t owner_;
    std::atomic<bool> valid_{true};
    std::unique_ptr<PortConnections> connections_;
};

} // namespace vx::msgport
