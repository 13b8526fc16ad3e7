/*
 * Resolves the user's folders on a POSIX system. Home comes from HOME or else the password
 * database, the temporary folder from TMPDIR, caches and application support from XDG variables
 * with fallbacks below home, and documents, downloads and desktop from the user-dirs.dirs file in
 * the config folder. standardDirectories gives at most one path, only for the user domain and
 * those five folders, and standardDirectory throws ENOTSUP when it gets none and can create it.
 */
#include "files/Directories.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "files/FileSystem.hpp"

namespace vx::files {

namespace {

using Path = std::filesystem::path;

// An unset, empty or relative value gives nothing, so the caller falls back.
std::optional<Path> absoluteFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') {
        return std::nullopt;
    }
    return Path(value);
}

Path xdgDirectory(const char* variable, const Path& fallbackBelowHome) {
    if (auto value = absoluteFromEnvironment(variable)) {
        return *value;
    }
    return homeDirectory() / fallbackBelowHome;
}

// One entry of user-dirs.dirs: XDG_<NAME>_DIR="$HOME/…" or "/…".
std::optional<Path> userDirectory(const std::string& name) {
    // A missing file leaves the stream failed, getline reads nothing and nothing is found.
    std::ifstream file(xdgDirectory("XDG_CONFIG_HOME", ".config") / "user-dirs.dirs");
    const std::string prefix = "XDG_" + name + "_DIR=\"";
    std::optional<Path> found;
    for (std::string line; std::getline(file, line);) {
        // Lines must begin with the prefix and end in a quote; the loop goes on, so the last
        // matching line wins.
        if (line.rfind(prefix, 0) != 0 || line.size() < prefix.size() + 1 || line.back() != '"') {
            continue;
        }
        std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
        // "$HOME" alone gives home, "$HOME/Music" gives home/"Music"; "$HOMEX" matches neither
        // branch.
        if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/')) {
            found = homeDirectory() / value.substr(value.size() > 5 ? 6 : 5);
        } else if (!value.empty() && value.front() == '/') {
            found = Path(value);
        }
    }
    return found;
}

}  // namespace

Path homeDirectory() {
    if (auto home = absoluteFromEnvironment("HOME")) {
        return *home;
    }
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when it has no limit, and the buffer then takes 16384 bytes.
    std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
    passwd entry{};
    passwd* result = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr &&
        result->pw_dir != nullptr && result->pw_dir[0] == '/') {
        return Path(result->pw_dir);
    }
    // With no usable entry the root is used.
    return Path("/");
}

Path temporaryDirectory() { return absoluteFromEnvironment("TMPDIR").value_or(Path("/tmp")); }

std::vector<Path> standardDirectories(SearchPathDirectory directory, SearchPathDomainMask domains) {
    // Any mask that leaves out the user domain gives no folders.
    if (!contains(domains, SearchPathDomainMask::userDomainMask)) {
        return {};
    }
    std::optional<Path> path;
    switch (directory) {
        case SearchPathDirectory::cachesDirectory:
            path = xdgDirectory("XDG_CACHE_HOME", ".cache");
            break;
        case SearchPathDirectory::applicationSupportDirectory:
            path = xdgDirectory("XDG_DATA_HOME", ".local/share");
            break;
        case SearchPathDirectory::documentDirectory:
            path = userDirectory("DOCUMENTS");
            break;
        case SearchPathDirectory::downloadsDirectory:
            path = userDirectory("DOWNLOAD");
            break;
        case SearchPathDirectory::desktopDirectory:
            path = userDirectory("DESKTOP");
            break;
        default:
            break;
    }
    return path ? std::vector<Path>{*path} : std::vector<Path>{};
}

Path standardDirectory(SearchPathDirectory directory, SearchPathDomainMask domain, bool create) {
    // Only a mask exactly equal to the user domain is looked up; a combined mask ends in the throw
    // below.
    std::vector<Path> paths = domain == SearchPathDomainMask::userDomainMask ? standardDirectories(directory, domain)
                                                                             : std::vector<Path>{};
    if (paths.empty()) {
        throwSystemError(ENOTSUP, "no such standard folder");
    }
    if (create) {
        createPrivateDirectories(paths.front());
    }
    return paths.front();
}

}  // namespace vx::files
