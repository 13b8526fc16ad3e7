#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "process_end/OwningProcess.hpp"

namespace vx::remote_log_viewer {

// The way to a viewer. Only the client's sender thread calls it, one call at a time.
class Transport {
public:
    virtual ~Transport() = default;
    // Opens a connection; true when a viewer of this user took it.
    virtual bool connect() = 0;
    // Writes whole lines; false when the connection is lost.
    virtual bool send(std::string_view bytes) = 0;
    // False once the viewer is known to have gone.
    virtual bool alive() = 0;
    virtual void disconnect() = 0;
};

// The viewer's socket: "viewer.sock" in $XDG_RUNTIME_DIR/remote-log-viewer, or in
// remote-log-viewer-<uid> in the temporary folder. The folder must be private to this user:
// the viewer makes it so; a client only reads the path, as it talks to a peer of its own uid only.
std::string viewerSocketPath(bool createFolder);

// A Unix stream socket to the viewer; the peer must run as this process's effective user. Nothing
// waits without a bound: a viewer whose queue of connections is full refuses at once (the client tries
// again later), and a viewer that stops reading is given up once `stallLimit` has passed without a
// byte taken (a slow one that keeps reading is not). The socket never sits on descriptors 0 to 2 and is
// closed in forked children, where the transport does nothing.
class SocketTransport final : public Transport {
public:
    static constexpr std::chrono::milliseconds defaultStallLimit{10'000};

    explicit SocketTransport(std::string path, std::chrono::milliseconds stallLimit = defaultStallLimit);
    ~SocketTransport() override;
    bool connect() override;
    bool send(std::string_view bytes) override;
    bool alive() override;
    void disconnect() override;

private:
    const process_end::OwningProcess owner_;
    std::string path_;
    std::chrono::milliseconds stallLimit_;
    int fd_ = -1;
};

// A viewer in memory, for tests: present or not, and what it received.
class MemoryTransport final : public Transport {
public:
    void setViewerPresent(bool present) {
        std::lock_guard lock(mutex_);
        present_ = present;
        if (!present) connected_ = false;
    }
    bool connect() override {
        std::lock_guard lock(mutex_);
        connected_ = present_;
        if (connected_) ++connections_;
        return connected_;
    }
    bool send(std::string_view bytes) override {
        std::lock_guard lock(mutex_);
        if (!connected_) return false;
        for (std::size_t start = 0; start < bytes.size();) {
            const std::size_t end = bytes.find('\n', start);
            if (end == std::string_view::npos) break;
            lines_.emplace_back(bytes.substr(start, end - start));
            start = end + 1;
        }
        return true;
    }
    bool alive() override {
        std::lock_guard lock(mutex_);
        return connected_;
    }
    void disconnect() override {
        std::lock_guard lock(mutex_);
        connected_ = false;
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    int connections() const {
        std::lock_guard lock(mutex_);
        return connections_;
    }

private:
    mutable std::mutex mutex_;
    bool present_ = false;
    bool connected_ = false;
    int connections_ = 0;
    std::vector<std::string> lines_;
};

}  // namespace vx::remote_log_viewer
