#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <sys/types.h>
#include <sys/uio.h>
#include <utility>

#include "posix/UniqueFd.hpp"

// Small socket helpers shared by the client and the server side, and by other layers that speak over
// uid-checked Unix sockets.
namespace vx::msgport {

using Seconds = std::chrono::duration<double>;

// Owns one file descriptor.
using UniqueFd = posix::UniqueFd;

// How long a peer may go without making progress. It counts from a reading of the clock, and again from a
// fresh one each time the peer makes progress (restart()): a slow but steady peer never runs out of time,
// one that stops runs out a time-out after its last progress. Huge or infinite time-outs never expire.
class Deadline {
public:
    static Deadline after(Seconds timeout) noexcept;
    // The same, counted from `from` instead of now.
    static Deadline after(Seconds timeout, std::chrono::steady_clock::time_point from) noexcept;

    // The peer made progress: the time-out counts again from `now`, a reading taken after that progress
    // (never one taken before work that may have lasted).
    void restart(std::chrono::steady_clock::time_point now) noexcept { at_ = now + timeout_; }
    void restart() noexcept { restart(std::chrono::steady_clock::now()); }

    bool infinite() const noexcept { return infinite_; }
    // The time-out it was made with; meaningless for an infinite deadline.
    std::chrono::steady_clock::duration timeout() const noexcept { return timeout_; }
    // Time left; meaningless for an infinite deadline.
    std::chrono::steady_clock::duration left() const noexcept;
    // Milliseconds left for poll(): -1 for an infinite deadline, 0 once passed.
    int pollTimeoutMs() const noexcept;
    // When it passes; meaningless for an infinite deadline.
    std::chrono::steady_clock::time_point at() const noexcept { return at_; }
    bool passed(std::chrono::steady_clock::time_point now) const noexcept { return !infinite_ && now >= at_; }

private:
    std::chrono::steady_clock::duration timeout_{};
    std::chrono::steady_clock::time_point at_{};
    bool infinite_ = false;
};

enum class IoResult {
    ok,
    timedOut,
    closed, // end of stream or the peer went away
    error,
};

// Work on blocking and non-blocking sockets alike: every call is made without waiting, and waits happen in
// poll() bounded by the deadline, which restarts whenever bytes move: read or written here, or read by the
// peer from what was written (seen within an eighth of the time-out).

// Two buffers to be written in order, possibly over several calls of writeAvailable().
struct PendingWrite {
    PendingWrite(const std::uint8_t* first, std::size_t firstSize, const std::uint8_t* second,
                 std::size_t secondSize) noexcept;
    bool done() const noexcept { return index == 2; }
    // Bytes still to be written.
    std::size_t left() const noexcept {
        return (index < 1 ? iov[0].iov_len : 0) + (index < 2 ? iov[1].iov_len : 0);
    }

    iovec iov[2];
    int index = 0;
};

enum class WriteStep {
    done,    // everything is written
    blocked, // the socket takes no more for now; call again once it is writable
    failed,  // the peer went away or the socket failed
};

// Writes what the socket takes without waiting.
WriteStep writeAvailable(int fd, PendingWrite& pending) noexcept;

// Writes both buffers (one system call when the socket takes them at once).
IoResult writeAll(int fd, const std::uint8_t* first, std::size_t firstSize, const std::uint8_t* second,
                  std::size_t secondSize, Deadline& deadline) noexcept;

// Reads at least `minimum` and at most `capacity` bytes; `*read` tells how many arrived, also on failure.
// With `waitFirst`, waits for data before the first read (the peer is expected to still be on its way);
// otherwise reads first and waits only when nothing is there.
IoResult readAtLeast(int fd, std::uint8_t* data, std::size_t capacity, std::size_t minimum, Deadline& deadline,
                     std::size_t* read, bool waitFirst = true) noexcept;

inline IoResult readExact(int fd, std::uint8_t* data, std::size_t size, Deadline deadline,
                          std::size_t* read = nullptr) noexcept {
    std::size_t got = 0;
    const IoResult r = readAtLeast(fd, data, size, size, deadline, &got);
    if (read != nullptr) {
        *read = got;
    }
    return r;
}

// True when the connected peer runs as `uid` (SO_PEERCRED: a client's effective user at connect(), a
// server's at listen()).
bool peerHasUser(int fd, uid_t uid) noexcept;

} // namespace vx::msgport
