#include "message_port/LocalPort.hpp"

#include "message_port/Frame.hpp"
#include "message_port/PortError.hpp"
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

[[noreturn]] void fail(PortError::Reason reason, const std::string& what) {
    throw PortError(reason, what + ": " + std::strerror(errno));
}

sockaddr_un addressOf(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), path.size());
    return addr;
}

// True when somebody accepts connections on the socket file.
bool isLive(const std::string& path) {
    UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!probe) {
        fail(PortError::Reason::systemError, "socket");
    }
    const sockaddr_un addr = addressOf(path);
    if (::connect(probe.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
        return true;
    }
    // A full backlog still means a live listener.
    return errno != ECONNREFUSED;
}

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

    // Creation across processes is serialised on the directory, so that two servers never both see a
    // stale file and reclaim it.
    const std::string directory = path.substr(0, path.rfind('/'));
    UniqueFd dirLock(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dirLock) {
        fail(PortError::Reason::directoryUnavailable, "open " + directory);
    }
    while (::flock(dirLock.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            fail(PortError::Reason::systemError, "flock " + directory);
        }
    }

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

    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            throw PortError(PortError::Reason::nameInUse, "message port file " + path + " is not a socket");
        }
        if (isLive(path)) {
            throw PortError(PortError::Reason::nameInUse,
                            "message port " + std::string(name) + " is served by another process");
        }
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            fail(PortError::Reason::systemError, "unlink " + path);
        }
    } else if (errno != ENOENT) {
        fail(PortError::Reason::systemError, "lstat " + path);
    }

    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) {
        fail(PortError::Reason::systemError, "socket");
    }
    const sockaddr_un addr = addressOf(path);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        fail(errno == EADDRINUSE ? PortError::Reason::nameInUse : PortError::Reason::systemError, "bind " + path);
    }
    if (::chmod(path.c_str(), 0600) != 0 || ::listen(fd.get(), SOMAXCONN) != 0 || ::lstat(path.c_str(), &st) != 0) {
        const int saved = errno;
        ::unlink(path.c_str());
        errno = saved;
        fail(PortError::Reason::systemError, "listen " + path);
    }

    std::unique_ptr<PortConnections> connections;
    try {
        connections = std::make_unique<PortConnections>(
            fd.get(), user,
            PortConnections::Limits{options.receiveTimeout, options.sendTimeout, options.maxConnections});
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
