/*
 * Maps a port name to a socket path inside a private per-user directory, checking and, for a
 * server, creating that directory on the way. privateRuntimeDirectory picks the base, which is
 * XDG_RUNTIME_DIR or a uid-named folder under /tmp, and lstat-checks the base and the folder
 * unless the access is peerChecked. socketPathIn appends the percent-encoded name, or a hashed
 * name when the path would be too long. socketPath joins the two steps, so clients and servers
 * derive the same path from the same name and user.
 */
#include "message_port/PortPath.hpp"

#include "message_port/PortError.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace vx::msgport {

namespace {

// Every other byte is escaped, '%' and '/' among them, so an encoded name is always a single path
// component and two different names never encode alike.
bool isPlainByte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

std::string describe(const std::string& path, const char* what) { return "socket directory " + path + ": " + what; }

// Refuses anything but a real directory owned by us; with `exactMode` the permission bits must be 0700,
// otherwise only group and others must have no access.
void checkPrivateDirectory(const std::string& path, const struct stat& st, bool exactMode, uid_t user) {
    if (!S_ISDIR(st.st_mode)) {
        throw PortError(PortError::Reason::unsafeDirectory, describe(path, "not a directory"));
    }
    if (st.st_uid != user) {
        throw PortError(PortError::Reason::unsafeDirectory, describe(path, "owned by another user"));
    }
    // Masking with 07777 also keeps the setuid, setgid and sticky bits, so with exactMode 01700 or
    // 0750 fail while 0700 passes; without it 0700 and 0500 pass, but 0711 fails.
    const bool modeOk = exactMode ? (st.st_mode & 07777) == 0700 : (st.st_mode & 077) == 0;
    if (!modeOk) {
        throw PortError(PortError::Reason::unsafeDirectory, describe(path, "open to other users"));
    }
}

void ensurePortDirectory(const std::string& path, DirectoryAccess access, uid_t user) {
    struct stat st {};
    // lstat does not follow a symlink, so a link placed at the path fails the S_ISDIR check
    // instead of leading elsewhere.
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno != ENOENT || access == DirectoryAccess::lookUp) {
            throw PortError(PortError::Reason::directoryUnavailable, describe(path, std::strerror(errno)));
        }
        // EEXIST is tolerated when another process made the directory between the two calls; the
        // second lstat and the checks then judge whatever is there.
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
            throw PortError(PortError::Reason::directoryUnavailable, describe(path, std::strerror(errno)));
        }
        if (::lstat(path.c_str(), &st) != 0) {
            throw PortError(PortError::Reason::directoryUnavailable, describe(path, std::strerror(errno)));
        }
    }
    // An existing directory must also be exactly 0700; a new one whose mode the umask cut (0700
    // under umask 0277 gives 0500) is refused here.
    checkPrivateDirectory(path, st, true, user);
}

} // namespace

std::uint64_t fnv1a64(std::string_view bytes) noexcept {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char c : bytes) {
        // XOR then multiply per byte; the multiplication wraps modulo 2^64 as unsigned arithmetic.
        hash ^= c;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

std::string encodePortName(std::string_view name) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        // Escaping a leading dot means ".", ".." and hidden names never appear as such: ".."
        // becomes "%2E.".
        if (isPlainByte(c) && !(i == 0 && c == '.')) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            // High nibble first, so a space (0x20) becomes "%20".
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
        }
    }
    return out;
}

std::string socketPathIn(std::string_view directory, std::string_view name) {
    if (name.empty()) {
        throw PortError(PortError::Reason::invalidName, "message port name is empty");
    }
    std::string path(directory);
    path.push_back('/');
    const std::string encoded = encodePortName(name);
    // The path already ends in '/': with a 90-character directory, 91 bytes are used and an
    // encoded name of up to 16 characters fits.
    if (path.size() + encoded.size() <= maxSocketPathLength) {
        return path + encoded;
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string hashed = "h-";
    const std::uint64_t hash = fnv1a64(name);
    // Sixteen nibbles, from shift 60 down to 0, most significant first, giving a fixed
    // 18-character name.
    for (int shift = 60; shift >= 0; shift -= 4) {
        hashed.push_back(hex[(hash >> shift) & 0xF]);
    }
    // The hashed name needs the directory plus '/' to be at most 89 characters.
    if (path.size() + hashed.size() > maxSocketPathLength) {
        throw PortError(PortError::Reason::invalidName, "message port directory path is too long: " + path);
    }
    return path + hashed;
}

std::string portDirectory(DirectoryAccess access) { return portDirectory(access, ::geteuid()); }

std::string portDirectory(DirectoryAccess access, uid_t user) { return privateRuntimeDirectory("msgports", access, user); }

std::string privateRuntimeDirectory(std::string_view folder, DirectoryAccess access, uid_t user) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime != '\0') {
        std::string base(runtime);
        if (base.front() != '/') {
            throw PortError(PortError::Reason::unsafeDirectory, "XDG_RUNTIME_DIR is not an absolute path: " + base);
        }
        // "/run/x//" becomes "/run/x"; a lone "/" is kept and then replaced by the empty string so
        // the folder is "/msgports", not "//msgports".
        while (base.size() > 1 && base.back() == '/') {
            base.pop_back();
        }
        std::string dir = (base == "/" ? std::string() : base) + "/" + std::string(folder);
        if (access == DirectoryAccess::peerChecked) {
            return dir;
        }
        struct stat st {};
        if (::lstat(base.c_str(), &st) != 0) {
            throw PortError(PortError::Reason::directoryUnavailable, describe(base, std::strerror(errno)));
        }
        // The runtime base only has to be closed to group and others, not exactly 0700.
        checkPrivateDirectory(base, st, false, user);
        ensurePortDirectory(dir, access, user);
        return dir;
    }
    // For uid 1000 portDirectory yields "/tmp/msgports-1000".
    std::string dir = "/tmp/" + std::string(folder) + "-" + std::to_string(user);
    if (access != DirectoryAccess::peerChecked) {
        ensurePortDirectory(dir, access, user);
    }
    return dir;
}

std::string socketPath(std::string_view name, DirectoryAccess access) {
    return socketPath(name, access, ::geteuid());
}

std::string socketPath(std::string_view name, DirectoryAccess access, uid_t user) {
    // The empty name is refused before portDirectory, so it throws invalidName without touching
    // the file system.
    if (name.empty()) {
        throw PortError(PortError::Reason::invalidName, "message port name is empty");
    }
    return socketPathIn(portDirectory(access, user), name);
}

} // namespace vx::msgport
