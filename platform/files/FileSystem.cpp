#include "files/FileSystem.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <any>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <utility>

#include "filetypes/FileTypeDetection.hpp"
#include "posix/UniqueFd.hpp"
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

// One open descriptor, closed on every way out, and never on 0, 1 or 2.
class Descriptor : public posix::UniqueFd {
public:
    explicit Descriptor(int descriptor) : UniqueFd(offTheStandardStreams(descriptor)) {}
    void reset(int descriptor) { UniqueFd::reset(offTheStandardStreams(descriptor)); }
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
        writeAll(file.get(), data.data(), data.size(), temporary);
        if (permissions && ::fchmod(file.get(), *permissions & 07777) != 0) {
            throwSystemError(errno, "fchmod", temporary);
        }
        if (::fsync(file.get()) != 0) {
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
std::vector<std::string> readNames(DIR* dir, const std::string& where) {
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

// Who an item is, to know it again.
struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    friend bool operator==(const Identity&, const Identity&) = default;
};

Identity identityOf(int fd, const std::string& where) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        throwSystemError(errno, "fstat", where);
    }
    return {info.st_dev, info.st_ino};
}

// The names in the open folder `dirFd`, read through a descriptor of its own.
std::vector<std::string> namesIn(int dirFd, const std::string& where) {
    int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) {
        throwSystemError(errno, "openat", where);
    }
    DIR* dir = ::fdopendir(listFd);
    if (dir == nullptr) {
        int error = errno;
        ::close(listFd);
        throwSystemError(error, "fdopendir", where);
    }
    return readNames(dir, where);
}

// Gives the owner every right on the folder `name` in `dirFd`: never through a link, and
// nothing but a folder. A failure is left to the open that follows.
void openUpFolder(int dirFd, const char* name) {
    Descriptor folder(::openat(dirFd, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() >= 0) {
        ::chmod(("/proc/self/fd/" + std::to_string(folder.get())).c_str(), S_IRWXU);
    }
}

// Removes the item and, for a folder, everything in it, depth first and without recursion.
// Only the folder being emptied is held open: going back up, its parent is reached through
// ".." and must be the folder the walk came down from, so any depth takes a few descriptors.
// Each entry is unlinked first, then removed as an empty folder; only a folder with something in
// it is opened, with O_NOFOLLOW, so a link put in place of a folder meanwhile is removed, never
// followed. With `openFolders`, each folder is first opened up for its owner (see
// removeCreatedItem).
void removeTree(const Path& path, bool openFolders) {
    if (::unlink(path.c_str()) == 0) {
        return;
    }
    if (errno != EISDIR && errno != EPERM) {
        throwSystemError(errno, "unlink", path);
    }
    // An empty folder goes without a descriptor, which a failure for want of them may leave none of.
    if (::rmdir(path.c_str()) == 0) {
        return;
    }
    auto openFolder = [openFolders](int dirFd, const char* name) {
        if (openFolders) {
            openUpFolder(dirFd, name);
        }
        return ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    };
    Descriptor folder(openFolder(AT_FDCWD, path.c_str()));
    if (folder.get() < 0) {
        throwSystemError(errno, "open", path);
    }
    struct Level {
        std::string name;
        Identity identity;
        std::vector<std::string> namesLeft;
        std::size_t parentLength = 0;  // of `here` before this level's name
    };
    std::vector<Level> levels;
    levels.push_back({"", identityOf(folder.get(), path), namesIn(folder.get(), path)});
    // The path of the folder being emptied, for messages only: kept as the walk goes, so a
    // level costs the length of its name, however deep the tree.
    std::string here = path.native();
    const auto into = [&here](const std::string& name) {
        return here.empty() || here.back() == '/' ? here + name : here + '/' + name;
    };
    while (true) {
        Level& level = levels.back();
        if (!level.namesLeft.empty()) {
            const std::string name = std::move(level.namesLeft.back());
            level.namesLeft.pop_back();
            if (::unlinkat(folder.get(), name.c_str(), 0) == 0 || errno == ENOENT) {
                continue;
            }
            if (errno != EISDIR && errno != EPERM) {
                throwSystemError(errno, "unlinkat", into(name));
            }
            if (::unlinkat(folder.get(), name.c_str(), AT_REMOVEDIR) == 0) {
                continue;
            }
            const int child = openFolder(folder.get(), name.c_str());
            if (child < 0) {
                // Swapped for a link or a file since: that goes as it is.
                if (errno != ELOOP && errno != ENOTDIR) {
                    throwSystemError(errno, "openat", into(name));
                }
                if (::unlinkat(folder.get(), name.c_str(), 0) != 0 && errno != ENOENT) {
                    throwSystemError(errno, "unlinkat", into(name));
                }
                continue;
            }
            folder.reset(child);
            const std::size_t parentLength = here.size();
            if (!here.empty() && here.back() != '/') {
                here += '/';
            }
            here += name;
            levels.push_back({name, identityOf(child, here), namesIn(child, here), parentLength});
            continue;
        }
        if (levels.size() == 1) {
            break;
        }
        Descriptor parent(::openat(folder.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (parent.get() < 0) {
            throwSystemError(errno, "openat", into(".."));
        }
        // Moved elsewhere meanwhile: going on would remove in a folder nobody named.
        if (identityOf(parent.get(), here) != levels[levels.size() - 2].identity) {
            throwSystemError(ESTALE, "folder moved while being removed", here);
        }
        const std::string name = std::move(level.name);
        const std::size_t parentLength = level.parentLength;
        levels.pop_back();
        folder.reset(parent.release());
        if (::unlinkat(folder.get(), name.c_str(), AT_REMOVEDIR) != 0) {
            throwSystemError(errno, "unlinkat", here);
        }
        here.resize(parentLength);
    }
    folder.reset(-1);
    if (::rmdir(path.c_str()) != 0) {
        throwSystemError(errno, "rmdir", path);
    }
}

// Why `item` (owned by `owner`) could not be removed from `folder`: the folder must be writable
// and searchable, and where it is sticky the caller must own the item or the folder (or be
// root). 0 when it could.
int removalRefusal(const Path& folder, const struct stat& folderInfo, uid_t owner) {
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        return errno;
    }
    const uid_t user = ::geteuid();
    const bool sticky = (folderInfo.st_mode & S_ISVTX) != 0;
    return !sticky || user == 0 || user == owner || user == folderInfo.st_uid ? 0 : EPERM;
}

// A value read with a size query first (attribute names and values): asked again while it
// grows between the two calls.
template <class Read>
std::string readSized(Read read, const char* what, const Path& path) {
    while (true) {
        const ssize_t size = read(nullptr, 0);
        if (size < 0) {
            throwSystemError(errno, what, path);
        }
        std::string value(static_cast<std::size_t>(size), '\0');
        const ssize_t got = read(value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<std::size_t>(got));
            return value;
        }
        if (errno != ERANGE) {
            throwSystemError(errno, what, path);
        }
    }
}

// Copies the item's user attributes ("user.*", the backup exclusion among them). A file system
// that keeps no user attributes at all, on either side, has none to give or take.
void copyUserAttributes(int from, int to, const Path& source, const Path& destination) {
    std::string names;
    try {
        names = readSized([from](char* buffer, std::size_t size) { return ::flistxattr(from, buffer, size); },
                          "flistxattr", source);
    } catch (const std::filesystem::filesystem_error& error) {
        if (error.code().value() == ENOTSUP) {
            return;
        }
        throw;
    }
    for (std::size_t begin = 0; begin < names.size();) {
        const std::string name = names.c_str() + begin;
        begin += name.size() + 1;
        if (name.rfind("user.", 0) != 0) {
            continue;
        }
        const std::string value = readSized(
            [&](char* buffer, std::size_t size) { return ::fgetxattr(from, name.c_str(), buffer, size); },
            "fgetxattr", source);
        if (::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0) {
            if (errno == ENOTSUP) {
                return;
            }
            throwSystemError(errno, "fsetxattr", destination);
        }
    }
}

// Copies what the open file `in` holds to `out`, through `buffer`. A sparse file keeps its
// holes: a file that claims far more than it holds costs what it holds.
void copyContents(int in, int out, const struct stat& info, std::vector<std::uint8_t>& buffer, const Path& source,
                  const Path& destination) {
    const bool sparse = info.st_blocks * 512 < info.st_size;
    off_t offset = 0;
    while (true) {
        off_t end = std::numeric_limits<off_t>::max();
        if (sparse) {
            const off_t data = ::lseek(in, offset, SEEK_DATA);
            if (data < 0) {
                if (errno == ENXIO) {
                    break;  // holes only, from here to the end
                }
                throwSystemError(errno, "lseek", source);
            }
            end = ::lseek(in, data, SEEK_HOLE);
            if (end < 0) {
                throwSystemError(errno, "lseek", source);
            }
            offset = data;
        }
        while (offset < end) {
            const auto want =
                static_cast<std::size_t>(std::min<off_t>(end - offset, static_cast<off_t>(buffer.size())));
            const ssize_t n = ::pread(in, buffer.data(), want, offset);
            if (n < 0) {
                if (errno == EINTR) continue;
                throwSystemError(errno, "read", source);
            }
            if (n == 0) {
                end = offset;
                break;
            }
            for (ssize_t written = 0; written < n;) {
                const ssize_t w = ::pwrite(out, buffer.data() + written, static_cast<std::size_t>(n - written),
                                           offset + written);
                if (w < 0) {
                    if (errno == EINTR) continue;
                    throwSystemError(errno, "write", destination);
                }
                written += w;
            }
            offset += n;
        }
        if (!sparse) {
            break;
        }
    }
    // A hole at the end is length without data.
    if (sparse && ::ftruncate(out, std::max(offset, info.st_size)) != 0) {
        throwSystemError(errno, "ftruncate", destination);
    }
}

// The mount the item itself (a link's own, not its target's) lies on; none where the kernel does
// not say.
std::optional<std::uint64_t> mountOf(int dirFd, const char* name) {
    struct statx info {};
    if (::statx(dirFd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_MNT_ID, &info) != 0 ||
        (info.stx_mask & STATX_MNT_ID) == 0) {
        return std::nullopt;
    }
    return info.stx_mnt_id;
}

// Copies `source` to the new name `destination` for a move: links as links, folders with their
// contents, names of one file as names of one copy, each with its permission bits, access and
// modification times and user attributes.
// The copy belongs to the caller, so set-id bits are dropped: kept, a root caller's copy of
// anyone's program would run as root. Anything else (devices, sockets, pipes) is refused, and so
// is anything mounted inside (a bind mount of the same file system too), which the source's
// removal could not take, and the copy
// itself met inside the source (EINVAL), which would be copied without end. On the way it checks
// that every folder with something in it lets its entries be removed: the move must never show
// a copy of a source it cannot remove.
// The source is read through the folder being copied, held open, never by a path through its
// folders: a folder swapped for a link meanwhile is not followed. As removal does, it goes back up
// through "..", which must be the folder it came down from, so any depth takes a few descriptors.
class CopyForMove {
public:
    void run(const Path& source, const Path& destination) {
        copyItem(AT_FDCWD, source, destination, std::nullopt);
        while (!levels_.empty()) {
            Level& level = levels_.back();
            if (level.namesLeft.empty()) {
                leaveLevel();
                continue;
            }
            const std::string name = std::move(level.namesLeft.back());
            level.namesLeft.pop_back();
            const std::optional<struct stat> sticky = level.sticky;
            copyItem(folder_.get(), level.source / name, level.destination / name, sticky);  // may add a level
        }
        // Inner folders first: an outer one without search permission would hide them.
        for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) {
            finishFolder(destination, it->path, it->permissions, it->times);
        }
    }

private:
    // A folder being copied, with the names in it still to copy: the walk keeps its work here,
    // not on the stack, so any depth is fine, and holds one path per level.
    struct Level {
        Path source;
        Path destination;
        std::vector<std::string> namesLeft;
        // The folder itself when sticky: removal from there needs each item to be ours.
        std::optional<struct stat> sticky;
        Identity identity;
    };
    // A folder of the copy whose permissions and times wait until everything in it is there: a
    // read-only folder applied early could not be emptied again if a later item fails.
    struct FinishedLater {
        Path path;
        mode_t permissions;
        struct timespec times[2];
    };

    // The folder being copied is done: back to the one holding it, which must be the one the
    // walk came down from.
    void leaveLevel() {
        const Path left = std::move(levels_.back().source);
        levels_.pop_back();
        if (levels_.empty()) {
            folder_.reset(-1);
            return;
        }
        Descriptor parent(::openat(folder_.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (parent.get() < 0) {
            throwSystemError(errno, "openat", left / "..");
        }
        if (identityOf(parent.get(), left) != levels_.back().identity) {
            throwSystemError(ESTALE, "folder moved while being copied", left);
        }
        folder_.reset(parent.release());
    }

    // A path naming the open `fd` itself, for the calls that take no descriptor.
    static std::string pathOfDescriptor(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

    // Copies the item named by the last component of `source` in the open folder `dirFd` (or,
    // with AT_FDCWD, the item at `source`), which stays how the walk reaches it.
    void copyItem(int dirFd, const Path& source, const Path& destination,
                  const std::optional<struct stat>& stickyFolder) {
        const Path name = dirFd == AT_FDCWD ? source : source.filename();
        struct stat info {};
        if (::fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            throwSystemError(errno, "lstat", source);
        }
        // Another file system, or a part of the same one bind-mounted here: a mount either way.
        const std::optional<std::uint64_t> mount = mountOf(dirFd, name.c_str());
        if (device_ && (*device_ != info.st_dev || mount != mount_)) {
            throwSystemError(EBUSY, "a file system is mounted here", source);
        }
        device_ = info.st_dev;
        mount_ = mount;
        if (stickyFolder) {
            if (const int refusal = removalRefusal(pathOfDescriptor(dirFd), *stickyFolder, info.st_uid)) {
                throwSystemError(refusal, "cannot be removed", source);
            }
        }
        if (S_ISLNK(info.st_mode)) {
            copyLink(dirFd, name, source, destination, info);
        } else if (S_ISDIR(info.st_mode)) {
            copyFolder(dirFd, name, source, destination, info);
        } else if (S_ISREG(info.st_mode)) {
            copyFile(dirFd, name, source, destination, info);
        } else {
            throwSystemError(ENOTSUP, "copy", source);
        }
    }

    // Opens what `source` named when it was looked at, or fails: never another item swapped in
    // since, nor a FIFO that would hold the open.
    static Descriptor openSame(int dirFd, const Path& name, const Path& source, int flags, struct stat& info) {
        const Identity seen{info.st_dev, info.st_ino};
        Descriptor in(::openat(dirFd, name.c_str(), flags | O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (in.get() < 0) {
            throwSystemError(errno, "open", source);
        }
        if (::fstat(in.get(), &info) != 0) {
            throwSystemError(errno, "fstat", source);
        }
        if (Identity{info.st_dev, info.st_ino} != seen) {
            throwSystemError(ESTALE, "changed while copied", source);
        }
        return in;
    }

    static mode_t permissionsOf(const struct stat& info) { return info.st_mode & 07777 & ~mode_t{S_ISUID | S_ISGID}; }

    static void copyLink(int dirFd, const Path& name, const Path& source, const Path& destination,
                         const struct stat& info) {
        std::string target(static_cast<std::size_t>(info.st_size) + 1, '\0');
        const ssize_t length = ::readlinkat(dirFd, name.c_str(), target.data(), target.size());
        if (length < 0) {
            throwSystemError(errno, "readlink", source);
        }
        // Longer than when looked at: changed meanwhile.
        if (static_cast<std::size_t>(length) >= target.size()) {
            throwSystemError(ESTALE, "changed while copied", source);
        }
        target.resize(static_cast<std::size_t>(length));
        if (::symlink(target.c_str(), destination.c_str()) != 0) {
            throwSystemError(errno, "symlink", destination);
        }
        const struct timespec times[2] = {info.st_atim, info.st_mtim};
        if (::utimensat(AT_FDCWD, destination.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
            throwSystemError(errno, "utimensat", destination);
        }
    }

    void copyFolder(int dirFd, const Path& name, const Path& source, const Path& destination, struct stat info) {
        Descriptor in = openSame(dirFd, name, source, O_DIRECTORY, info);
        if (copyRoot_ && *copyRoot_ == Identity{info.st_dev, info.st_ino}) {
            throwSystemError(EINVAL, "the copy is inside the source", source);
        }
        if (::mkdir(destination.c_str(), 0700) != 0) {
            throwSystemError(errno, "mkdir", destination);
        }
        folders_.push_back({destination, permissionsOf(info), {info.st_atim, info.st_mtim}});
        Descriptor out(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (out.get() < 0) {
            throwSystemError(errno, "open", destination);
        }
        if (!copyRoot_) {
            copyRoot_ = identityOf(out.get(), destination);
        }
        copyUserAttributes(in.get(), out.get(), source, destination);
        std::vector<std::string> names = namesIn(in.get(), source);
        if (!names.empty() && ::faccessat(AT_FDCWD, pathOfDescriptor(in.get()).c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
            throwSystemError(errno, "cannot be emptied", source);
        }
        std::sort(names.begin(), names.end(), std::greater<>());
        const bool sticky = (info.st_mode & S_ISVTX) != 0;
        levels_.push_back({source, destination, std::move(names), sticky ? std::optional(info) : std::nullopt,
                           Identity{info.st_dev, info.st_ino}});
        folder_.reset(in.release());
    }

    void copyFile(int dirFd, const Path& name, const Path& source, const Path& destination, struct stat info) {
        // Another name of a file copied already is linked to that copy, as the source has it: many
        // names of one big file take its room once. Where the copy cannot be linked, it is copied.
        const std::pair<dev_t, ino_t> identity{info.st_dev, info.st_ino};
        if (info.st_nlink > 1) {
            if (const auto copied = copiedFiles_.find(identity); copied != copiedFiles_.end()) {
                if (::link(copied->second.c_str(), destination.c_str()) == 0) {
                    return;
                }
                if (errno != EMLINK && errno != EPERM && errno != ENOTSUP) {
                    throwSystemError(errno, "link", copied->second, destination);
                }
            }
        }
        Descriptor in = openSame(dirFd, name, source, 0, info);
        Descriptor out(::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (out.get() < 0) {
            throwSystemError(errno, "open", destination);
        }
        copyContents(in.get(), out.get(), info, buffer_, source, destination);
        copyUserAttributes(in.get(), out.get(), source, destination);
        const struct timespec times[2] = {info.st_atim, info.st_mtim};
        if (::fchmod(out.get(), permissionsOf(info)) != 0) {
            throwSystemError(errno, "fchmod", destination);
        }
        if (::futimens(out.get(), times) != 0) {
            throwSystemError(errno, "futimens", destination);
        }
        if (::fsync(out.get()) != 0) {
            throwSystemError(errno, "fsync", destination);
        }
        if (info.st_nlink > 1) {
            copiedFiles_.emplace(identity, destination);
        }
    }

    std::vector<Level> levels_;
    Descriptor folder_{-1};  // the source folder of the innermost level
    std::vector<FinishedLater> folders_;
    std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(65536);
    std::optional<dev_t> device_;
    std::optional<std::uint64_t> mount_;
    std::map<std::pair<dev_t, ino_t>, Path> copiedFiles_;  // with more names than one
    std::optional<Identity> copyRoot_;
};

// Whether `folder`, with links followed as an open would follow them, is the folder `ancestor`
// or lies inside it.
bool liesInside(const Path& folder, const struct stat& ancestor) {
    std::error_code error;
    Path at = std::filesystem::canonical(folder, error);
    if (error) {
        return false;  // nothing there: the copy fails on its own
    }
    while (true) {
        struct stat info {};
        if (::stat(at.c_str(), &info) == 0 && info.st_dev == ancestor.st_dev && info.st_ino == ancestor.st_ino) {
            return true;
        }
        if (at == at.parent_path()) {
            return false;
        }
        at = at.parent_path();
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

void removeItem(const Path& path) { removeTree(path, false); }

void removeCreatedItem(const Path& path) { removeTree(path, true); }

std::string removeAfterFailure(const std::vector<Path>& made) {
    std::string leftovers;
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
        try {
            if (itemExists(*it)) {
                removeCreatedItem(*it);
            }
        } catch (const std::exception& error) {
            leftovers += (leftovers.empty() ? "left behind: " : "; ") + it->string() + " (" + error.what() + ")";
        }
    }
    return leftovers;
}

void finishFolder(const Path& root, const Path& folder, mode_t permissions, const struct timespec* times) {
    Descriptor base(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (base.get() < 0) {
        throwSystemError(errno, "open", root);
    }
    open_how how{};
    how.flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    const Path relative = folder.lexically_relative(root);
    Descriptor item(static_cast<int>(::syscall(SYS_openat2, base.get(), relative.c_str(), &how, sizeof how)));
    if (item.get() < 0 && errno == ENOSYS) {  // a kernel before 5.6: the last name at least is no link
        item.reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    if (item.get() < 0) {
        throwSystemError(errno, "open", folder);
    }
    if (::fchmod(item.get(), permissions) != 0) {
        throwSystemError(errno, "fchmod", folder);
    }
    if (times != nullptr && ::futimens(item.get(), times) != 0) {
        throwSystemError(errno, "futimens", folder);
    }
}

MoveOutcome moveItem(const Path& source, const Path& destination) {
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0) {
        return {};
    }
    if (errno != EXDEV) {
        throwSystemError(errno, "rename", source, destination);
    }
    // Another file system: fail early, before any copying, where rename would fail.
    if (itemExists(destination)) {
        throwSystemError(EEXIST, "rename", source, destination);
    }
    struct stat sourceInfo {};
    if (::lstat(source.c_str(), &sourceInfo) != 0) {
        throwSystemError(errno, "lstat", source);
    }
    // A file system mounted inside the source would otherwise take a copy of itself without end.
    if (S_ISDIR(sourceInfo.st_mode) && liesInside(destination.parent_path(), sourceInfo)) {
        throwSystemError(EINVAL, "rename", source, destination);
    }
    const Path sourceFolder = source.has_parent_path() ? source.parent_path() : Path(".");
    struct stat folderInfo {};
    if (::stat(sourceFolder.c_str(), &folderInfo) != 0) {
        throwSystemError(errno, "stat", sourceFolder);
    }
    if (const int refusal = removalRefusal(sourceFolder, folderInfo, sourceInfo.st_uid)) {
        throwSystemError(refusal, "rename", source, destination);
    }
    const Path copy = siblingTemporaryName(destination);
    try {
        CopyForMove().run(source, copy);
        if (::renameat2(AT_FDCWD, copy.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) != 0) {
            throwSystemError(errno, "rename", copy, destination);
        }
    } catch (const std::filesystem::filesystem_error& failure) {
        const std::string leftovers = removeAfterFailure({copy});
        if (leftovers.empty()) {
            throw;
        }
        throw std::filesystem::filesystem_error(std::string(failure.what()) + "; " + leftovers, failure.path1(),
                                                failure.path2(), failure.code());
    } catch (...) {
        removeAfterFailure({copy});
        throw;
    }
    // Checked above, so this fails only when something changed the source meanwhile: the copy
    // is in place and stays, with what is left of the source named.
    try {
        removeItem(source);
    } catch (const std::filesystem::filesystem_error& error) {
        return {error};
    }
    return {};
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

Data readFile(const Path& path, std::size_t limit) {
    // Non-blocking, so a FIFO put where a file was expected cannot hold the caller at open.
    Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) {
        throwSystemError(errno, "open", path);
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        throwSystemError(errno, "fstat", path);
    }
    // A pipe or a device would be read for ever, or block, or reach hardware.
    if (!S_ISREG(info.st_mode)) {
        throwSystemError(S_ISDIR(info.st_mode) ? EISDIR : EINVAL, "read (not a regular file)", path);
    }
    // The size is a claim (a sparse file, one still growing, /proc's zeros): checked first, and
    // what is read is counted all the same.
    if (static_cast<std::uintmax_t>(info.st_size) > limit) {
        throwSystemError(EFBIG, "read (larger than the limit)", path);
    }
    Data data;
    data.reserve(static_cast<std::size_t>(info.st_size));
    std::vector<std::uint8_t> buffer(65536);
    while (true) {
        ssize_t n = ::read(file.get(), buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throwSystemError(errno, "read", path);
        }
        if (n == 0) {
            return data;
        }
        if (static_cast<std::size_t>(n) > limit - data.size()) {
            throwSystemError(EFBIG, "read (larger than the limit)", path);
        }
        data.insert(data.end(), buffer.data(), buffer.data() + n);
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
    if (file.get() < 0) {
        throwSystemError(errno, "open", path);
    }
    writeAll(file.get(), data.data(), data.size(), path);
    if (::close(file.release()) != 0) {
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
    struct stat parentInfo {};
    return ::stat(parent.c_str(), &parentInfo) == 0 && removalRefusal(parent, parentInfo, itemInfo.st_uid) == 0;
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
    bool readable = file.get() >= 0 && ::fstat(file.get(), &opened) == 0 && S_ISREG(opened.st_mode);
    return filetypes::typeIdentifierOfRegularFile(extension, readable ? std::optional<int>(file.get()) : std::nullopt);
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
