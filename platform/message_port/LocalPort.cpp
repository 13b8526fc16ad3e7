#include "message_port/LocalPort.hpp"

#include "message_port/Frame.hpp"
#include "message_port/PortError.hpp"
#include "message_port/ListeningSocket.hpp"
#include "message_port/PortPath.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <unordered_map>

namespace vx::msgport {

struct LocalPort::Private {};

namespace {

// The names this process serves, by socket path; guarded by registryMutex, which also orders creation,
// takeover and invalidation inside the process.
struct RegistryEntry {
    std::weak_ptr<LocalPort> port;
    std::uint64_t serial = 0;
    // A child made by fork() inherits the map; its entries belong to the parent.
    pid_t owner = 0;
};

std::mutex registryMutex;
std::unordered_map<std::string, RegistryEntry>& registry() {
    static auto* map = new std::unordered_map<std::string, RegistryEntry>();
    return *map;
}
std::uint64_t nextSerial = 1;

} // namespace

LocalPort::LocalPort(const Private&, std::string name, std::string path, int fd, dev_t device, ino_t inode,
                     uid_t user, const LocalPortOptions& options, std::unique_ptr<PortConnections> connections)
    : name_(std::move(name)), path_(std::move(path)), fd_(fd), device_(device), inode_(inode), user_(user),
      options_(options), serial_(0), owner_(::getpid()), connections_(std::move(connections)) {}

std::shared_ptr<LocalPort> LocalPort::create(std::string_view name, const LocalPortOptions& options) {
    const uid_t user = ::geteuid();
    const std::string path = socketPath(name, DirectoryAccess::create, user);
    // Declared before the lock: the port taken over may be released here, and its destructor locks too.
    std::shared_ptr<LocalPort> previous;
    std::lock_guard lock(registryMutex);

    auto& entries = registry();
    if (auto it = entries.find(path); it != entries.end()) {
        previous = it->second.owner == ::getpid() ? it->second.port.lock() : nullptr;
        if (previous && previous->isValid()) {
            if (!options.allowInProcessTakeover) {
                throw PortError(PortError::Reason::nameInUse, "message port " + std::string(name) +
                                                                  " is already served by this process");
            }
            previous->invalidateRegistered();
        }
        entries.erase(it);
    }

    ListeningSocket listening = listenAt(path, "message port " + std::string(name));
    UniqueFd& fd = listening.fd;
    struct stat& st = listening.file;

    std::unique_ptr<PortConnections> connections;
    try {
        connections = std::make_unique<PortConnections>(
            fd.get(), user,
            PortConnections::Limits{options.receiveTimeout, options.sendTimeout, options.maxConnections,
                                    options.maxBufferedBytes});
    } catch (const PortError&) {
        ::unlink(path.c_str());
        throw;
    }
    auto port = std::make_shared<LocalPort>(Private{}, std::string(name), path, fd.release(), st.st_dev, st.st_ino,
                                            user, options, std::move(connections));
    port->serial_ = nextSerial++;
    entries[path] = RegistryEntry{port, port->serial_, port->owner_};
    return port;
}

LocalPort::~LocalPort() { invalidate(); }

void LocalPort::invalidate() noexcept {
    std::lock_guard lock(registryMutex);
    auto& entries = registry();
    if (auto it = entries.find(path_); it != entries.end() && it->second.serial == serial_) {
        entries.erase(it);
    }
    invalidateRegistered();
}

void LocalPort::invalidateRegistered() noexcept {
    bool expected = true;
    if (!valid_.compare_exchange_strong(expected, false, std::memory_order_acq_rel)) {
        return;
    }
    // A forked child's copy must leave the parent's socket and file alone.
    if (owner_ != ::getpid()) {
        return;
    }
    // Unlinked while still listening, so no other process can take the file for stale in between.
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_) {
        ::unlink(path_.c_str());
    }
    // shutdown() wakes whoever polls the socket; the fd itself stays open until destruction, so a run
    // loop watching it never sees the number reused.
    ::shutdown(fd_.get(), SHUT_RDWR);
    for (;;) {
        const int pending = ::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (pending < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            break;
        }
        ::close(pending);
    }
}

int LocalPort::pollFd() const noexcept { return connections_->pollFd(); }

ServeOutcome LocalPort::serveReady(const MessageHandler& handler) {
    switch (connections_->serve(handler, [this] { return isValid(); })) {
    case PortConnections::Outcome::served:
        return ServeOutcome::served;
    case PortConnections::Outcome::dropped:
        return ServeOutcome::dropped;
    case PortConnections::Outcome::stopped:
        return ServeOutcome::invalidated;
    case PortConnections::Outcome::idle:
        break;
    }
    return ServeOutcome::noConnection;
}

} // namespace vx::msgport
