#pragma once

#include "message_port/Frame.hpp"
#include "message_port/PortPath.hpp"
#include "message_port/SocketIo.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

// A server of the test's own for one request on a named port. It reads the request and writes its reply
// in pieces, pausing before each, and may fall silent after some bytes of either, keeping the connection
// open: a peer whose pace the test sets, whatever the machine's load.
class SlowPeer {
public:
    using Bytes = std::vector<std::uint8_t>;

    struct Plan {
        std::size_t piece = 64 * 1024;
        std::chrono::milliseconds pause{25};
        // Request bytes (header included) read before falling silent; all of them when absent.
        std::optional<std::size_t> stopReadingAfter;
        Bytes reply;
        // Reply bytes (header included) written before falling silent; all of them when absent.
        std::optional<std::size_t> stopWritingAfter;
    };

    SlowPeer(const std::string& name, Plan plan) : plan_(std::move(plan)) {
        const std::string path = vx::msgport::socketPath(name, vx::msgport::DirectoryAccess::create);
        listening_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.data(), path.size());
        if (::bind(listening_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listening_.get(), 1) != 0) {
            listening_.reset();
            return;
        }
        thread_ = std::thread([this] { serve(); });
    }
    SlowPeer(const SlowPeer&) = delete;
    SlowPeer& operator=(const SlowPeer&) = delete;
    ~SlowPeer() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        stopped_.notify_all();
        {
            // Wakes a blocking read or write of the serving thread.
            std::lock_guard lock(mutex_);
            ::shutdown(connection_.get(), SHUT_RDWR);
        }
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    bool listening() const { return static_cast<bool>(listening_); }

    // The request as far as it was read; complete once the reply has gone out.
    Bytes request() {
        std::lock_guard lock(mutex_);
        return request_;
    }

private:
    void serve() {
        const int fd = accept();
        if (fd < 0) {
            return;
        }
        // The length comes from the header, read first.
        std::size_t length = vx::msgport::requestHeaderSize;
        std::size_t limit = plan_.stopReadingAfter.value_or(SIZE_MAX);
        Bytes buffer;
        while (buffer.size() < std::min(length, limit)) {
            std::this_thread::sleep_for(plan_.pause);
            const std::size_t want = std::min({plan_.piece, length - buffer.size(), limit - buffer.size()});
            const std::size_t at = buffer.size();
            buffer.resize(at + want);
            const ssize_t n = ::recv(fd, buffer.data() + at, want, MSG_WAITALL);
            buffer.resize(at + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
            if (n <= 0) {
                return keep(std::move(buffer));
            }
            if (at < vx::msgport::requestHeaderSize && buffer.size() >= vx::msgport::requestHeaderSize) {
                const auto header = vx::msgport::decodeRequestHeader(
                    std::span<const std::uint8_t, vx::msgport::requestHeaderSize>(buffer.data(),
                                                                                  vx::msgport::requestHeaderSize));
                length += header ? header->length : 0;
                // Room for all of it at once: growing would stop the reading to copy, and the client
                // would rightly give up on a peer that pauses for that long.
                buffer.reserve(std::min(length, limit));
            }
        }
        keep(std::move(buffer));
        if (plan_.stopReadingAfter) {
            return fallSilent();
        }
        const auto header = vx::msgport::encodeReplyHeader({true, static_cast<std::uint32_t>(plan_.reply.size())});
        Bytes reply(header.begin(), header.end());
        reply.insert(reply.end(), plan_.reply.begin(), plan_.reply.end());
        limit = std::min(reply.size(), plan_.stopWritingAfter.value_or(SIZE_MAX));
        for (std::size_t at = 0; at < limit;) {
            std::this_thread::sleep_for(plan_.pause);
            const ssize_t n = ::send(fd, reply.data() + at, std::min(plan_.piece, limit - at), MSG_NOSIGNAL);
            if (n <= 0) {
                return;
            }
            at += static_cast<std::size_t>(n);
        }
        if (plan_.stopWritingAfter) {
            fallSilent();
        }
    }

    // The connection, once a client came before the test ended; it stays open until then.
    int accept() {
        for (;;) {
            pollfd p{listening_.get(), POLLIN, 0};
            if (::poll(&p, 1, 20) == 1) {
                std::lock_guard lock(mutex_);
                connection_.reset(::accept4(listening_.get(), nullptr, nullptr, SOCK_CLOEXEC));
                return connection_.get();
            }
            std::lock_guard lock(mutex_);
            if (stopping_) {
                return -1;
            }
        }
    }

    void keep(Bytes bytes) {
        std::lock_guard lock(mutex_);
        request_ = std::move(bytes);
    }

    // Holds the connection open, neither reading nor writing, until the test ends.
    void fallSilent() {
        std::unique_lock lock(mutex_);
        stopped_.wait(lock, [this] { return stopping_; });
    }

    Plan plan_;
    vx::msgport::UniqueFd listening_;
    std::mutex mutex_;
    vx::msgport::UniqueFd connection_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    Bytes request_;
    std::thread thread_;
};
