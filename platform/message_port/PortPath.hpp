#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vx::msgport {

// Longest socket path that fits sun_path with its terminating NUL.
inline constexpr std::size_t maxSocketPathLength = 107;

enum class DirectoryAccess {
    lookUp, // client: the directory must already exist
    create, // server: made with mode 0700 when missing
};

// 64-bit FNV-1a of the bytes.
std::uint64_t fnv1a64(std::string_view bytes) noexcept;

// Every byte outside [A-Za-z0-9._-], and a leading ".", becomes "%" and two upper-case hex digits.
std::string encodePortName(std::string_view name);

// The socket path of `name` inside `directory`: the encoded name, or "h-" and the 16 lower-case hex
// digits of fnv1a64(name) when the whole path would exceed maxSocketPathLength.
// Throws PortError(invalidName) for the empty name, and when even the hashed form does not fit.
std::string socketPathIn(std::string_view directory, std::string_view name);

// The port directory: $XDG_RUNTIME_DIR/msgports (the runtime directory must be a real directory of this
// user, closed to group and others), or /tmp/msgports-<uid> when XDG_RUNTIME_DIR is unset or empty.
// The port directory itself must be a real directory (lstat) of this user with mode 0700.
// Throws PortError(unsafeDirectory or directoryUnavailable).
std::string portDirectory(DirectoryAccess access);

// The one mapping from port names to socket paths, for clients and servers alike.
std::string socketPath(std::string_view name, DirectoryAccess access);

} // namespace vx::msgport
