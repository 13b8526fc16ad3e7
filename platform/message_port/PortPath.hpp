#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace vx::msgport {

// Longest socket path that fits sun_path with its terminating NUL.
inline constexpr std::size_t maxSocketPathLength = 107;

enum class DirectoryAccess {
    lookUp, // the directory must already exist and pass the checks
    create, // server: made with mode 0700 when missing
    // Client: only the path, without touching the file system. Safe because the client talks only to a
    // listener of its own user (SO_PEERCRED), and a server never creates its socket in a directory that
    // fails the checks; it spares two lstat() calls per request.
    peerChecked,
};

// 64-bit FNV-1a of the bytes.
std::uint64_t fnv1a64(std::string_view bytes) noexcept;

// Every byte outside [A-Za-z0-9._-], and a leading ".", becomes "%" and two upper-case hex digits.
std::string encodePortName(std::string_view name);

// The socket path of `name` inside `directory`: the encoded name, or "h-" and the 16 lower-case hex
// digits of fnv1a64(name) when the whole path would exceed maxSocketPathLength.
// Throws PortError(invalidName) for the empty name, and when even the hashed form does not fit.
std::string socketPathIn(std::string_view directory, std::string_view name);

// A private folder for sockets of this user: $XDG_RUNTIME_DIR/<folder> (the runtime directory must be a
// real directory of this user, closed to group and others), or /tmp/<folder>-<uid> when XDG_RUNTIME_DIR is
// unset or empty. The folder itself must be a real directory (lstat) of this user with mode 0700.
// Throws PortError(unsafeDirectory or directoryUnavailable).
std::string privateRuntimeDirectory(std::string_view folder, DirectoryAccess access, uid_t user);

// The port directory: $XDG_RUNTIME_DIR/msgports (the runtime directory must be a real directory of this
// user, closed to group and others), or /tmp/msgports-<uid> when XDG_RUNTIME_DIR is unset or empty.
// The port directory itself must be a real directory (lstat) of this user with mode 0700.
// Throws PortError(unsafeDirectory or directoryUnavailable).
std::string portDirectory(DirectoryAccess access);
std::string portDirectory(DirectoryAccess access, uid_t user);

// The one mapping from port names to socket paths, for clients and servers alike.
std::string socketPath(std::string_view name, DirectoryAccess access);
// The same for the effective user `user` (the caller's geteuid(), fetched once per exchange).
std::string socketPath(std::string_view name, DirectoryAccess access, uid_t user);

} // namespace vx::msgport
