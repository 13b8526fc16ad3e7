#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <sys/stat.h>

#include "message_port/SocketIo.hpp"

namespace vx::msgport {

// A Unix stream socket listening on a file of its own, mode 0600.
struct ListeningSocket {
    UniqueFd fd;       // non-blocking
    struct stat file;  // the socket file as bound, to recognise it when removing it later
};

// Binds and listens on `path`. A socket file nobody listens on is reclaimed; a live listener, or a file
// that is no socket, is PortError(nameInUse) naming `what`. Creation is serialised across processes with
// a lock on the folder, so that two servers never both see a stale file and reclaim it; a lock held by
// another process for longer than directoryLockPatience is PortError(directoryUnavailable).
// Throws PortError.
ListeningSocket listenAt(const std::string& path, std::string_view what);

inline constexpr std::chrono::seconds directoryLockPatience{5};

} // namespace vx::msgport
