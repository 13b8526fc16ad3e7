#include "files/FileSystem.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <any>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <system_error>
#include <utility>

#include "filetypes/FileTypeDetection.hpp"
#include "process_end/OwningProcess.hpp"
#include "filetypes/UTType.hpp"

namespace vx::files {

namespace {

// A descriptor of ours never sits on 0, 1 or 2 (closed when the program started): what the program or
// its logging writes to stdout or stderr would land in the file, and its reads of stdin take the file's
// bytes. -1 stays -1 with its errno.
int offTheStandardStreams(int fd) noexcept {
    if (fd < 0 || fd > STDERR_FILENO) return fd;
    const int moved = process_end::aboveStandardStreams(fd);
    if (moved < 0) errno = EMFILE;
    return moved;
}

// One open descriptor, closed on every way out.
struct Descriptor {
    int fd;
    explicit Descriptor(int descriptor) : fd(offTheStandardStreams(descriptor)) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

void writeAll(int fd, const std::uint8_t* bytes, std::size_t size, const Path& path) {
    std::size_t written = 0;
    while (written < size) {
        ssize_t n = ::write(fd, bytes + written, size - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            throwSystemError(errno, "write", path);
        }
        written += static_cast<std::size_t>(n);
    }
}

// The random part of a temporary name: 16 lower-case hex digits.
constexpr std::size_t temporarySuffixDigits = 16;

// A name beside `target` that nobody uses now: ".<name>.<random>".
Path siblingTemporaryName(const Path& target) {
    static thread_local std::mt19937_64 generator(std::random_device{}());
    char suffix[temporarySuffixDigits + 1];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(generator()));
    // Cut long names, so the temporary one stays within the file system's limit.
    return target.parent_path() / ("." + target.filename().string().substr(0, 200) + "." + suffix);
}

// A new file beside `target`, created exclusively with mode 0666 less the umask.
std::pair<Path, int> createSiblingTemporary(const Path& target) {
    for (int attempt = 0;; ++attempt) {
        Path name = siblingTemporaryName(target);
        const int opened = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        const int fd = offTheStandardStreams(opened);
        if (fd >= 0) {
            return {name, fd};
        }
        if (opened >= 0) {
            const int error = errno;
            ::unlink(name.c_str());
            throwSystemError(error, "open", name);
        }
        if (errno != EEXIST || attempt > 8) {
            throwSystemError(errno, "open", name);
        }
    }
}

// Writes a temporary file beside `path`, flushes it and renames it into place.
void writeThroughTemporary(const Path& path, const Data& data, std::optional<mode_t> permissions, bool replace) {
    auto [temporary, fd] = createSiblingTemporary(path);
    Descriptor file(fd);
    try {
        writeAll(file.fd, data.data(), data.size(), temporary);
        if (permissions && ::fchmod(file.fd, *permissions & 07777) != 0) {
            throwSystemError(errno, "fchmod", temporary);
        }
        if (::fsync(file.fd) != 0) {
            throwSystemError(errno, "fsync", temporary);
        }
        int renamed = replace ? ::rename(temporary.c_str(), path.c_str())
                              : ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
        if (renamed != 0) {
            throwSystemError(errno, "rename", temporary, path);
        }
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
}

// The names in an open folder stream, without "." and ".."; closes the stream.
std::vector<std::string> readNames(DIR* dir, const Path& where) {
    std::vector<std::string> names;
    errno = 0;
    while (dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            names.emplace_back(entry->d_name);
        }
    }
    int readError = errno;
    ::closedir(dir);
    if (readError != 0) {
        throwSystemError(readError, "readdir", where);
    }
    return names;
}

// Removes everything inside the open folder `dirFd`. Each entry is unlinked
// first; only what refuses as a folder is opened, with O_NOFOLLOW, so a link
// put in place of a folder meanwhile is never followed.
void removeContents(int dirFd, const Path& where) {
    int listFd = ::dup(dirFd);
    if (listFd < 0) {
        throwSystemError(errno, "dup", where);
    }
    DIR* dir = ::fdopendir(listFd);
    if (dir == nullptr) {
        int error = errno;
        ::close(listFd);
        throwSystemError(error, "fdopendir", where);
    }
    for (const std::string& name : readNames(dir, where)) {
        if (::unlinkat(dirFd, name.c_str(), 0) == 0 || errno == ENOENT) {
            continue;
        }
        if (errno != EISDIR && errno != EPERM) {
            throwSystemError(errno, "unlinkat", where / name);
        }
        Descriptor child(::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (child.fd < 0) {
            // Swapped for a link or a file since: that goes as it is.
            if ((errno == ELOOP || errno == ENOTDIR) && ::unlinkat(dirFd, name.c_str(), 0) == 0) {
                continue;
            }
            throwSystemError(errno, "openat", where / name);
        }
        removeContents(child.fd, where / name);
        if (::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0) {
            throwSystemError(errno, "unlinkat", where / name);
        }
    }
}

// Copies an item to a new name, links as links, folders with their contents,
// each with its permission bits. The copy belongs to the caller, so set-id bits
// are dropped: kept, a root caller's copy of anyone's program would run as root.
// Anything else (devices, sockets, pipes) is refused. Folders are made 0700
// and their modes noted in `folderModes`, in the order they were made, to be
// applied once the whole copy is there: a read-only folder applied early could
// not be emptied again if a later item fails.
void copyItem(const Path& source, const Path& destination, std::vector<std::pair<Path, mode_t>>& folderModes) {
    struct stat info {};
    if (::lstat(source.c_str(), &info) != 0) {
        throwSystemError(errno, "lstat", source);
    }
    const mode_t permissions = info.st_mode & 07777 & ~mode_t{S_ISUID | S_ISGID};
    if (S_ISLNK(info.st_mode)) {
        std::error_code error;
        Path target = std::filesystem::read_symlink(source, error);
        if (error) {
            throwSystemError(error.value(), "readlink", source);
        }
        if (::symlink(target.c_str(), destination.c_str()) != 0) {
            throwSystemError(errno, "symlink", destination);
        }
    } else if (S_ISDIR(info.st_mode)) {
        if (::mkdir(destination.c_str(), 0700) != 0) {
            throwSystemError(errno, "mkdir", destination);
        }
        folderModes.emplace_back(destination, permissions);
        for (const std::string& name : directoryEntries(source)) {
            copyItem(source / name, destination / name, folderModes);
        }
    } else if (S_ISREG(info.st_mode)) {
        Descriptor in(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (in.fd < 0) {
            throwSystemError(errno, "open", source);
        }
        Descriptor out(::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (out.fd < 0) {
            throwSystemError(errno, "open", destination);
        }
        std::uint8_t buffer[65536];
        while (true) {
            ssize_t n = ::read(in.fd, buffer, sizeof buffer);
            if (n < 0) {
                if (errno == EINTR) continue;
                throwSystemError(errno, "read", source);
            }
            if (n == 0) break;
            writeAll(out.fd, buffer, static_cast<std::size_t>(n), destination);
        }
        if (::fchmod(out.fd, permissions) != 0 || ::fsync(out.fd) != 0) {
            throwSystemError(errno, "fsync", destination);
        }
    } else {
        throwSystemError(ENOTSUP, "copy", source);
    }
}

// mkdir, with the missing folders above when `intermediates`; false when the
// folder was there already.
bool makeDirectory(const Path& path, bool intermediates, mode_t mode) {
    if (intermediates) {
        Path parent = path.parent_path();
        bool parentIsDirectory = false;
        if (!parent.empty() && parent != path && !(fileExists(parent, &parentIsDirectory) && parentIsDirectory)) {
            makeDirectory(parent, true, mode);
        }
    }
    if (::mkdir(path.c_str(), mode) != 0) {
        bool isDirectory = false;
        if (errno == EEXIST && intermediates && fileExists(path, &isDirectory) && isDirectory) {
            return false;
        }
        throwSystemError(errno, "mkdir", path);
    }
    return true;
}

}  // namespace

void throwSystemError(int errorNumber, const std::string& what, const Path& path, const Path& otherPath) {
    std::error_code code(errorNumber, std::system_category());
    if (otherPath.empty()) {
        throw std::filesystem::filesystem_error(what, path, code);
    }
    throw std::filesystem::filesystem_error(what, path, otherPath, code);
}

Path pathOfFileURL(const URL& url) {
    if (!url.isFileURL()) {
        throwSystemError(EPROTONOSUPPORT, "not a file URL: " + url.absoluteString());
    }
    return url.path();
}

bool fileExists(const Path& path, bool* isDirectory) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return false;
    }
    if (isDirectory != nullptr) {
        *isDirectory = S_ISDIR(info.st_mode);
    }
    return true;
}

bool itemExists(const Path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

void removeItem(const Path& path) {
    if (::unlink(path.c_str()) == 0) {
        return;
    }
    if (errno != EISDIR && errno != EPERM) {
        throwSystemError(errno, "unlink", path);
    }
    Descriptor dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.fd < 0) {
        throwSystemError(errno, "open", path);
    }
    removeContents(dir.fd, path);
    if (::rmdir(path.c_str()) != 0) {
        throwSystemError(errno, "rmdir", path);
    }
}

void moveItem(const Path& source, const Path& destination) {
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0) {
        return;
    }
    if (errno != EXDEV) {
        throwSystemError(errno, "rename", source, destination);
    }
    // Another file system: fail early on a taken name, before any copying.
    if (itemExists(destination)) {
        throwSystemError(EEXIST, "rename", source, destination);
    }
    Path copy = siblingTemporaryName(destination);
    std::vector<std::pair<Path, mode_t>> folderModes;
    try {
        copyItem(source, copy, folderModes);
        // Inner folders first: an outer one without search permission would hide them.
        for (auto it = folderModes.rbegin(); it != folderModes.rend(); ++it) {
            if (::chmod(it->first.c_str(), it->second) != 0) {
                throwSystemError(errno, "chmod", it->first);
            }
        }
        if (::renameat2(AT_FDCWD, copy.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) != 0) {
            throwSystemError(errno, "rename", copy, destination);
        }
    } catch (...) {
        if (itemExists(copy)) {
            try {
                // Outer folders first, so that each inner one can be reached to be opened up.
                for (const auto& [folder, mode] : folderModes) {
                    ::chmod(folder.c_str(), 0700);
                }
                removeItem(copy);
            } catch (const std::filesystem::filesystem_error&) {
                // The first failure is the one to report.
            }
        }
        throw;
    }
    removeItem(source);
}

void createFile(const Path& path, const Data& contents, std::optional<mode_t> permissions) {
    writeThroughTemporary(path, contents, permissions, true);
}

std::optional<mode_t> permissionsFromAttributes(const FileAttributes& attributes) {
    std::optional<mode_t> permissions;
    for (const auto& [key, value] : attributes) {
        if (key != FileAttributeKeys::posixPermissions) {
            throwSystemError(EINVAL, "unsupported file attribute " + key);
        }
        if (const int* i = std::any_cast<int>(&value)) {
            permissions = static_cast<mode_t>(*i);
        } else if (const unsigned* u = std::any_cast<unsigned>(&value)) {
            permissions = static_cast<mode_t>(*u);
        } else if (const long* l = std::any_cast<long>(&value)) {
            permissions = static_cast<mode_t>(*l);
        } else if (const unsigned long* ul = std::any_cast<unsigned long>(&value)) {
            permissions = static_cast<mode_t>(*ul);
        } else {
            throwSystemError(EINVAL, "file permissions must be an integer");
        }
    }
    return permissions;
}

void createDirectory(const Path& path, bool intermediates, std::optional<mode_t> permissions) {
    if (makeDirectory(path, intermediates, 0777) && permissions && ::chmod(path.c_str(), *permissions & 07777) != 0) {
        throwSystemError(errno, "chmod", path);
    }
}

void createPrivateDirectories(const Path& path) { makeDirectory(path, true, 0700); }

Data readFile(const Path& path) {
    // Non-blocking, so a FIFO put where a file was expected cannot hold the caller at open.
    Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.fd < 0) {
        throwSystemError(errno, "open", path);
    }
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) {
        throwSystemError(errno, "fstat", path);
    }
    // A pipe or a device would be read for ever, or block, or reach hardware.
    if (!S_ISREG(info.st_mode)) {
        throwSystemError(S_ISDIR(info.st_mode) ? EISDIR : EINVAL, "read (not a regular file)", path);
    }
    Data data;
    data.reserve(static_cast<std::size_t>(info.st_size));
    std::uint8_t buffer[65536];
    while (true) {
        ssize_t n = ::read(file.fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            throwSystemError(errno, "read", path);
        }
        if (n == 0) {
            return data;
        }
        data.insert(data.end(), buffer, buffer + n);
    }
}

void writeFile(const Path& path, const Data& data, DataWritingOptions options) {
    bool exclusive = contains(options, DataWritingOptions::withoutOverwriting);
    if (contains(options, DataWritingOptions::atomic)) {
        writeThroughTemporary(path, data, std::nullopt, !exclusive);
        return;
    }
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC);
    Descriptor file(::open(path.c_str(), flags, 0666));
    if (file.fd < 0) {
        throwSystemError(errno, "open", path);
    }
    writeAll(file.fd, data.data(), data.size(), path);
    if (::close(std::exchange(file.fd, -1)) != 0) {
        throwSystemError(errno, "close", path);
    }
}

std::vector<std::string> directoryEntries(const Path& path) {
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) {
        throwSystemError(errno, "opendir", path);
    }
    std::vector<std::string> names = readNames(dir, path);
    std::sort(names.begin(), names.end());
    return names;
}

bool isSiblingTemporaryName(std::string_view name) {
    if (name.size() < temporarySuffixDigits + 3 || name.front() != '.') return false;
    const std::string_view suffix = name.substr(name.size() - temporarySuffixDigits);
    const auto isHexDigit = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
    return name[name.size() - temporarySuffixDigits - 1] == '.' && std::all_of(suffix.begin(), suffix.end(), isHexDigit);
}

URLRelationship relationship(const Path& directory, const Path& item) {
    struct stat directoryInfo {};
    if (::stat(directory.c_str(), &directoryInfo) != 0) {
        throwSystemError(errno, "stat", directory);
    }
    struct stat itemInfo {};
    if (::stat(item.c_str(), &itemInfo) == 0 && itemInfo.st_dev == directoryInfo.st_dev &&
        itemInfo.st_ino == directoryInfo.st_ino) {
        return URLRelationship::same;
    }
    std::error_code error;
    Path resolvedDirectory = std::filesystem::canonical(directory, error);
    if (error) {
        throwSystemError(error.value(), "realpath", directory);
    }
    Path resolvedItem = std::filesystem::weakly_canonical(item, error);
    if (error) {
        throwSystemError(error.value(), "realpath", item);
    }
    // Whole components: /a/bc is not inside /a/b.
    auto [directoryEnd, itemAt] = std::mismatch(resolvedDirectory.begin(), resolvedDirectory.end(),
                                                resolvedItem.begin(), resolvedItem.end());
    bool inside = directoryEnd == resolvedDirectory.end() && itemAt != resolvedItem.end();
    return inside ? URLRelationship::contains : URLRelationship::other;
}

bool isWritable(const Path& path) { return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0; }

bool isDeletable(const Path& path) {
    struct stat itemInfo {};
    if (::lstat(path.c_str(), &itemInfo) != 0) {
        return false;
    }
    Path parent = path.has_parent_path() ? path.parent_path() : Path(".");
    if (::faccessat(AT_FDCWD, parent.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        return false;
    }
    struct stat parentInfo {};
    if (::stat(parent.c_str(), &parentInfo) != 0) {
        return false;
    }
    if ((parentInfo.st_mode & S_ISVTX) == 0) {
        return true;
    }
    uid_t user = ::geteuid();
    return user == 0 || user == itemInfo.st_uid || user == parentInfo.st_uid;
}

void setExcludedFromBackup(const Path& path) {
    static constexpr char value[] = "false";
    if (::setxattr(path.c_str(), "user.xdg.robots.backup", value, sizeof value - 1, 0) != 0) {
        throwSystemError(errno, "setxattr", path);
    }
}

namespace {

std::string typeIdentifier(const Path& path, const struct stat& info, const std::string& extension) {
    if (S_ISDIR(info.st_mode)) {
        return std::string(UTTypeIdentifiers::folder);
    }
    if (S_ISLNK(info.st_mode)) {
        return std::string(UTTypeIdentifiers::symbolicLink);
    }
    if (!S_ISREG(info.st_mode)) {
        return std::string(UTTypeIdentifiers::data);
    }
    // Opened without following a link or waiting on a FIFO swapped in since
    // the lstat; an unreadable file is judged by its extension alone.
    Descriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat opened {};
    bool readable = file.fd >= 0 && ::fstat(file.fd, &opened) == 0 && S_ISREG(opened.st_mode);
    return filetypes::typeIdentifierOfRegularFile(extension, readable ? std::optional<int>(file.fd) : std::nullopt);
}

}  // namespace

URLResourceValues resourceValues(const URL& url, const std::set<URLResourceKey>& keys) {
    URLResourceValues values;
    if (!url.isFileURL()) {
        return values;
    }
    Path path = url.path();
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        throwSystemError(errno, "lstat", path);
    }
    if (keys.count(URLResourceKey::isDirectoryKey) != 0) {
        values.isDirectory = S_ISDIR(info.st_mode);
    }
    if (keys.count(URLResourceKey::isExcludedFromBackupKey) != 0) {
        char buffer[16];
        ssize_t n = ::getxattr(path.c_str(), "user.xdg.robots.backup", buffer, sizeof buffer);
        values.isExcludedFromBackup = n == 5 && std::memcmp(buffer, "false", 5) == 0;
    }
    if (keys.count(URLResourceKey::typeIdentifierKey) != 0) {
        values.typeIdentifier = typeIdentifier(path, info, url.pathExtension());
    }
    return values;
}

}  // namespace vx::files
