#include "defaults/FileUserDefaults.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <ctime>
#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "plist/BinaryReader.hpp"
#include "plist/PropertyListReader.hpp"
#include "defaults/SuiteWatcher.hpp"

namespace vx::defaults {

namespace {

constexpr std::size_t maxSuiteLength = 200;
// Looking at the lock file's counter takes two system calls, far more than a read of the cache: reads share
// one look for this long. A change another process finished longer ago than this is always seen.
constexpr std::chrono::microseconds trustCounterLookFor{20};

// One line, in one write, so that lines of several threads do not interleave.
void report(const std::string& line) {
    const std::string text = "defaults: " + line + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
}

std::string errorText(int error) { return std::strerror(error); }

bool allowedInSuite(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

void checkSuite(std::string_view suite) {
    bool valid = !suite.empty() && suite.size() <= maxSuiteLength && suite.front() != '.';
    for (const char c : suite) {
        valid = valid && allowedInSuite(c);
    }
    if (!valid) {
        std::string shown;
        for (const char c : suite.substr(0, maxSuiteLength + 1)) {
            if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
                shown.push_back(c);
            } else {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(c));
                shown += escaped;
            }
        }
        throw std::invalid_argument("defaults: invalid suite name \"" + shown +
                                    "\" (allowed: A-Z a-z 0-9 . _ -, no leading dot, at most 200 bytes)");
    }
}

std::string configHome() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
        return xdg;
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        return std::string(home) + "/.config";
    }
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        return std::string(found->pw_dir) + "/.config";
    }
    return {};
}

std::string utcStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    ::gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
    return text;
}

// Moves `path` to a name no other file has, never replacing one: two failures within a second get "-2", "-3".
std::optional<std::string> keepAside(const std::string& path) {
    const std::string base = path + ".corrupt-" + utcStamp();
    for (int attempt = 1; attempt <= 100; ++attempt) {
        const std::string candidate = attempt == 1 ? base : base + "-" + std::to_string(attempt);
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE) == 0) {
            return candidate;
        }
        if (errno == EINVAL || errno == ENOSYS) {
            // A file system without RENAME_NOREPLACE: a hard link fails rather than replace, too.
            if (::link(path.c_str(), candidate.c_str()) == 0) {
                ::unlink(path.c_str());
                return candidate;
            }
        }
        if (errno != EEXIST) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Reads the whole file, or fails with errno; `tooLarge` when it holds more than the reader accepts.
bool readWhole(int fd, std::vector<std::uint8_t>& bytes, bool& tooLarge) {
    std::uint8_t chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (n == 0) {
            return true;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
        if (bytes.size() > plist::maxDocumentSize) {
            tooLarge = true;
            return true;
        }
    }
}

bool writeWhole(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Makes the directory and any missing parent with mode 0700.
bool makeDirectories(const std::string& directory) {
    for (std::size_t slash = directory.find('/', 1);; slash = directory.find('/', slash + 1)) {
        const std::string part = directory.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
        if (slash == std::string::npos) {
            return true;
        }
    }
}

class FdCloser {
public:
    explicit FdCloser(int fd) : fd_(fd) {}
    ~FdCloser() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FdCloser(const FdCloser&) = delete;
    FdCloser& operator=(const FdCloser&) = delete;

private:
    int fd_;
};

} // namespace

bool FileUserDefaults::Stamp::operator==(const Stamp& other) const {
    return exists == other.exists && device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

std::string FileUserDefaults::pathFor(std::string_view suite) {
    checkSuite(suite);
    const std::string home = configHome();
    return home.empty() ? std::string() : home + "/preferences/" + std::string(suite) + ".plist";
}

std::shared_ptr<FileUserDefaults> FileUserDefaults::open(std::string_view suite) {
    static std::mutex mutex;
    static std::map<std::string, std::weak_ptr<FileUserDefaults>> open;
    std::string path = pathFor(suite);
    std::lock_guard lock(mutex);
    if (auto existing = open[path].lock()) {
        return existing;
    }
    std::erase_if(open, [](const auto& entry) { return entry.second.expired(); });
    std::shared_ptr<FileUserDefaults> store(new FileUserDefaults(path));
    store->start();
    open[std::move(path)] = store;
    return store;
}

FileUserDefaults::FileUserDefaults(std::string path)
    : DomainStore({}, trustCounterLookFor), path_(std::move(path)), directory_(path_.substr(0, path_.rfind('/'))),
      name_(path_.substr(path_.rfind('/') + 1)), lockPath_(path_ + ".lock") {}

void FileUserDefaults::start() {
    if (path_.empty()) {
        untouchable_ = "has no place: no home directory is known";
        report("the suite " + untouchable_ + "; values stay in this process");
        return;
    }
    // Open the counter first, so that a write made after this point is seen by the next read.
    if (acquireLock().empty()) {
        releaseLock();
    }
    refresh(true);
}

FileUserDefaults::~FileUserDefaults() {
    if (watchId_ != 0) {
        detail::SuiteWatcher::shared().unwatch(watchId_);
    }
    for (const int fd : retiredFds_) {
        ::close(fd);
    }
    if (lockFd_ >= 0) {
        ::close(lockFd_);
    }
}

FileUserDefaults::Stamp FileUserDefaults::stampOf(const struct stat& status) {
    Stamp stamp;
    stamp.exists = true;
    stamp.device = status.st_dev;
    stamp.inode = status.st_ino;
    stamp.size = status.st_size;
    stamp.modified = status.st_mtim;
    return stamp;
}

FileUserDefaults::Stamp FileUserDefaults::stampNow() const {
    struct stat status{};
    if (::stat(path_.c_str(), &status) != 0) {
        return {};
    }
    return stampOf(status);
}

std::string FileUserDefaults::acquireLock() {
    // Another process may remove or replace the lock file; whoever locked a file the path no longer names
    // tries again, so that two processes never lock different files.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (!makeDirectories(directory_)) {
            return "cannot make its folder: " + errorText(errno);
        }
        // The folder is looked at on every write: a link, or one that others may change, is not used.
        struct stat folder{};
        if (::lstat(directory_.c_str(), &folder) != 0) {
            return "cannot look at its folder: " + errorText(errno);
        }
        if (S_ISLNK(folder.st_mode) || !S_ISDIR(folder.st_mode)) {
            return "its folder " + directory_ + " is a symbolic link or not a folder";
        }
        if (folder.st_uid != ::geteuid()) {
            return "its folder " + directory_ + " belongs to another user";
        }
        if ((folder.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
            return "its folder " + directory_ + " is writable by group or others";
        }
        if (lockFd_ < 0) {
            const int fd = ::open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
            if (fd < 0) {
                return "cannot open its lock file " + lockPath_ + ": " +
                       (errno == ELOOP ? std::string("it is a symbolic link") : errorText(errno));
            }
            struct stat opened{};
            if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
                ::close(fd);
                return "its lock file " + lockPath_ + " is not a regular file";
            }
            lockFd_ = fd;
            counterFd_.store(fd, std::memory_order_release);
        }
        int locked;
        do {
            locked = ::flock(lockFd_, LOCK_EX);
        } while (locked != 0 && errno == EINTR);
        struct stat held{};
        struct stat named{};
        if (locked != 0 || ::fstat(lockFd_, &held) != 0) {
            return "cannot lock " + lockPath_ + ": " + errorText(errno);
        }
        if (::lstat(lockPath_.c_str(), &named) != 0 || named.st_ino != held.st_ino || named.st_dev != held.st_dev) {
            ::flock(lockFd_, LOCK_UN);
            retireLock();
            continue;
        }
        locked_ = true;
        if (held.st_size < static_cast<off_t>(sizeof(std::uint64_t))) {
            // A new counter starts at a random value, so that a cache loaded at another lock file's count
            // never takes it for its own.
            std::uint64_t start = 0;
            if (::getrandom(&start, sizeof start, 0) != sizeof start) {
                start = (static_cast<std::uint64_t>(held.st_ino) * 0x9E3779B97F4A7C15ull) ^
                        static_cast<std::uint64_t>(std::time(nullptr));
            }
            ::pwrite(lockFd_, &start, sizeof start, 0); // locked even without a counter
        }
        return {};
    }
    return "its lock file " + lockPath_ + " keeps being replaced";
}

void FileUserDefaults::followLockFile() {
    const int fd = ::open(lockPath_.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        return;
    }
    struct stat opened{};
    struct stat held{};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) ||
        (lockFd_ >= 0 && ::fstat(lockFd_, &held) == 0 && held.st_ino == opened.st_ino && held.st_dev == opened.st_dev)) {
        ::close(fd);
        return;
    }
    if (lockFd_ >= 0) {
        retireLock();
    }
    lockFd_ = fd;
    counterFd_.store(fd, std::memory_order_release);
}

void FileUserDefaults::retireLock() {
    retiredFds_.push_back(lockFd_);
    lockFd_ = -1;
}

void FileUserDefaults::releaseLock() {
    if (locked_) {
        ::flock(lockFd_, LOCK_UN);
        locked_ = false;
    }
}

void FileUserDefaults::lockBacking() {
    if (!path_.empty()) {
        lockFailure_ = acquireLock();
    }
}

std::optional<std::uint64_t> FileUserDefaults::unlockBacking(bool written) {
    if (!locked_) {
        return changeCounter();
    }
    std::optional<std::uint64_t> atRelease;
    std::uint64_t counter = 0;
    if (::pread(lockFd_, &counter, sizeof counter, 0) == sizeof counter) {
        if (written) {
            ++counter;
            ::pwrite(lockFd_, &counter, sizeof counter, 0);
        }
        atRelease = counter;
    }
    releaseLock();
    return atRelease;
}

std::optional<std::uint64_t> FileUserDefaults::changeCounter() const {
    const int fd = counterFd_.load(std::memory_order_acquire);
    struct stat status{};
    std::uint64_t counter = 0;
    // A removed or replaced lock file has no link left; one cut short has no counter.
    if (fd < 0 || ::fstat(fd, &status) != 0 || status.st_nlink == 0 ||
        ::pread(fd, &counter, sizeof counter, 0) != sizeof counter) {
        return std::nullopt;
    }
    return counter;
}

void FileUserDefaults::setUntouchable(std::string reason) {
    if (reason != untouchable_) {
        report(path_ + " " + reason + "; it is left alone and values stay in this process");
    }
    untouchable_ = std::move(reason);
}

std::optional<plist::Dictionary> FileUserDefaults::reloadIfChanged(bool counterMoved) {
    if (path_.empty() || (!counterMoved && stampNow() == loaded_)) {
        return std::nullopt;
    }
    return readSuite(locked_);
}

std::optional<plist::Dictionary> FileUserDefaults::reload(bool force) {
    if (path_.empty()) {
        return std::nullopt;
    }
    if (!changeCounter()) {
        followLockFile();
    }
    if (!force && stampNow() == loaded_) {
        return std::nullopt;
    }
    return readSuite(false);
}

std::optional<plist::Dictionary> FileUserDefaults::readSuite(bool locked) {
    // Non-blocking, so that a FIFO put in the file's place cannot hang the process.
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno != ENOENT) {
            setUntouchable("cannot be read: " + errorText(errno));
            return std::nullopt;
        }
        // Gone: every key reads as removed.
        loaded_ = Stamp{};
        untouchable_.clear();
        return plist::Dictionary{};
    }
    FdCloser closer(fd);
    struct stat status{};
    std::vector<std::uint8_t> bytes;
    bool tooLarge = false;
    if (::fstat(fd, &status) != 0) {
        setUntouchable("cannot be read: " + errorText(errno));
        return std::nullopt;
    }
    if (!S_ISREG(status.st_mode)) {
        setUntouchable("is not a regular file");
        return std::nullopt;
    }
    if (!readWhole(fd, bytes, tooLarge)) {
        setUntouchable("cannot be read: " + errorText(errno));
        return std::nullopt;
    }

    std::string reason;
    if (tooLarge) {
        reason = "larger than 64 MiB";
    } else if (bytes.empty()) {
        reason = "empty";
    } else {
        try {
            plist::Value top = plist::readPropertyList(bytes);
            if (plist::Dictionary* dictionary = top.ifDictionary()) {
                loaded_ = stampOf(status);
                untouchable_.clear();
                return std::move(*dictionary);
            }
            reason = "the top level is " + std::string(plist::kindName(top.kind())) + ", not a dictionary";
        } catch (const plist::ParseError& error) {
            reason = error.what();
        }
    }
    if (!locked) {
        // A read never moves the file: another program may be writing it in place right now. Memory keeps
        // what it holds until the next change; a write judges the file again under the lock.
        return std::nullopt;
    }
    if (const std::optional<std::string> aside = keepAside(path_)) {
        report(path_ + " does not load (" + reason + "); kept aside as " + *aside + ", the suite starts empty");
        loaded_ = Stamp{};
        untouchable_.clear();
        return plist::Dictionary{};
    }
    const int error = errno;
    untouchable_ = "does not load and cannot be kept aside: " + errorText(error);
    report(path_ + " does not load (" + reason + ") and cannot be kept aside (" + errorText(error) +
           "); it is left alone and values stay in this process");
    return std::nullopt;
}

void FileUserDefaults::tellElsewhere(Told told) {
    std::weak_ptr<FileUserDefaults> self = weak_from_this();
    detail::SuiteWatcher::shared().post([self = std::move(self), told = std::move(told)] {
        if (const auto store = self.lock()) {
            store->tellNow(told);
        }
    });
}

void FileUserDefaults::observed() {
    {
        std::lock_guard lock(watchMutex_);
        if (watchId_ != 0 || path_.empty()) {
            return;
        }
        makeDirectories(directory_);
        watchId_ = detail::SuiteWatcher::shared().watch(directory_, path_.substr(directory_.size() + 1), weak_from_this());
    }
    // A change made before the watch was in place is not missed.
    refresh(false);
}

bool FileUserDefaults::persist(const std::vector<std::uint8_t>& document) {
    if (!untouchable_.empty()) {
        report("not writing " + (path_.empty() ? std::string("the suite") : path_) + ": it " + untouchable_ +
               "; the value stays in this process");
        return false;
    }
    if (!locked_) {
        report("not writing " + path_ + ": " + lockFailure_ + "; the value stays in this process");
        return false;
    }
    removeLeftovers();
    return writeFile(document);
}

// Only the lock holder writes a temporary file, so under the lock every one is a killed writer's.
void FileUserDefaults::removeLeftovers() const {
    DIR* folder = ::opendir(directory_.c_str());
    if (folder == nullptr) {
        return;
    }
    const auto isTemplateByte = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    };
    const std::string prefix = name_ + ".";
    while (const dirent* entry = ::readdir(folder)) {
        const std::string_view name(entry->d_name);
        if (name.size() != prefix.size() + 6 || !name.starts_with(prefix) ||
            !std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(), isTemplateByte)) {
            continue;
        }
        struct stat status{};
        if (::fstatat(::dirfd(folder), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode)) {
            ::unlinkat(::dirfd(folder), entry->d_name, 0);
        }
    }
    ::closedir(folder);
}

bool FileUserDefaults::writeFile(const std::vector<std::uint8_t>& bytes) {
    const auto fail = [&](int error) {
        report("could not write " + path_ + ": " + errorText(error) + "; the value stays in this process");
        return false;
    };
    if (!makeDirectories(directory_)) {
        return fail(errno);
    }
    std::string temporary = path_ + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return fail(errno);
    }
    struct stat status{};
    const bool written =
        ::fchmod(fd, 0600) == 0 && writeWhole(fd, bytes) && ::fsync(fd) == 0 && ::fstat(fd, &status) == 0;
    const int writeError = errno;
    if (::close(fd) != 0 && written) {
        const int closeError = errno;
        ::unlink(temporary.c_str());
        return fail(closeError);
    }
    if (!written) {
        ::unlink(temporary.c_str());
        return fail(writeError);
    }
    if (::rename(temporary.c_str(), path_.c_str()) != 0) {
        const int renameError = errno;
        ::unlink(temporary.c_str());
        return fail(renameError);
    }
    // The file now is the one just written: its own rename is not a change to reload.
    loaded_ = stampOf(status);
    // The rename lasts only once the directory is on disk as well.
    const int directory = ::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = directory >= 0 && ::fsync(directory) == 0;
    const int syncError = errno;
    if (directory >= 0) {
        ::close(directory);
    }
    return synced || fail(syncError);
}

} // namespace vx::defaults
