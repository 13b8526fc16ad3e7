#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <utility>

// Small helpers shared by the client and the server side; not meant for other layers.
namespace vx::msgport {

using Seconds = std::chrono::duration<double>;

// Owns one file descriptor.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();

    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }
    void reset(int fd = -1) noexcept;
    int release() noexcept { return std::exchange(fd_, -1); }

private:
    int fd_ = -1;
};

// A point in time after which an I/O step gives up; huge or infinite time-outs never expire.
class Deadline {
public:
    static Deadline after(Seconds timeout) noexcept;

    bool infinite() const noexcept { return infinite_; }
    // Milliseconds left for poll(): -1 for an infinite deadline, 0 once passed.
    int pollTimeoutMs() const noexcept;

private:
    std::chrono::steady_clock::time_point at_{};
    bool infinite_ = false;
};

enum class IoResult {
    ok,
    timedOut,
    closed, // end of stream or the peer went away
    error,
};

// Both work on non-blocking sockets and wait with poll() until the deadline.
// `read` reports how many bytes arrived before a failure.
IoResult writeAll(int fd, const std::uint8_t* first, std::size_t firstSize, const std::uint8_t* second,
                  std::size_t secondSize, const Deadline& deadline) noexcept;
IoResult readExact(int fd, std::uint8_t* data, std::size_t size, const Deadline& deadline,
                   std::size_t* read = nullptr) noexcept;

// True when the connected peer runs as our effective user (SO_PEERCRED).
bool peerIsSameUser(int fd) noexcept;

bool setNonBlocking(int fd) noexcept;

} // namespace vx::msgport
