#include "defaults/FileUserDefaults.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/types.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <atomic>
#include <ctime>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <stdexcept>
#include <utility>
#include <vector>

#include "defaults/SuiteFile.hpp"
#include "defaults/SuiteWatcher.hpp"
#include "plist/BinaryReader.hpp"
#include "posix/UniqueFd.hpp"

namespace vx::defaults {

namespace {

constexpr std::size_t maxSuiteLength = 200;
// Looking at the lock file's counter takes two system calls, far more than a read of the cache: reads share
// one look for this long. A change another process finished longer ago than this is always seen.
constexpr std::chrono::microseconds trustCounterLookFor{20};
// How long a write waits for the lock before it fails.
constexpr std::chrono::seconds lockWait{5};
// How long a write waits before it looks again at a file that does not load, and for how long at most while
// that file keeps changing (another program writing it in place).
constexpr std::chrono::milliseconds settlePause{200};
constexpr int settleLooks = 10;
// The temporary file's name is the suite file's behind this, with six letters or digits after it.
constexpr std::string_view temporaryInfix = ".vx-write-";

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

using posix::UniqueFd;

// Six letters or digits, different in every process and call.
std::string randomLetters() {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::uint8_t bytes[6];
    if (::getrandom(bytes, sizeof bytes, 0) != sizeof bytes) {
        static std::atomic<std::uint64_t> calls{0};
        std::seed_seq seed{static_cast<std::uint64_t>(::getpid()), ++calls,
                           static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())};
        std::minstd_rand random(seed);
        for (std::uint8_t& byte : bytes) {
            byte = static_cast<std::uint8_t>(random());
        }
    }
    std::string letters;
    for (const std::uint8_t byte : bytes) {
        letters.push_back(alphabet[byte % (sizeof alphabet - 1)]);
    }
    return letters;
}

// Moves `name` in `folder` to a name no other file has, never replacing one: two failures within a second
// get "-2", "-3". Gives the new name.
std::optional<std::string> keepAsideIn(int folder, const std::string& name) {
    const std::string base = name + ".corrupt-" + utcStamp();
    for (int attempt = 1; attempt <= 100; ++attempt) {
        const std::string candidate = attempt == 1 ? base : base + "-" + std::to_string(attempt);
        if (::renameat2(folder, name.c_str(), folder, candidate.c_str(), RENAME_NOREPLACE) == 0) {
            return candidate;
        }
        if (errno == EINVAL || errno == ENOSYS) {
            // A file system without RENAME_NOREPLACE: a hard link fails rather than replace, too.
            if (::linkat(folder, name.c_str(), folder, candidate.c_str(), 0) == 0) {
                ::unlinkat(folder, name.c_str(), 0);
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

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_ino == b.st_ino && a.st_dev == b.st_dev; }

// Takes flock on `fd`, trying until `deadline` (a holder may be stopped, or stuck): short sleeps, growing,
// of a random part each, so that waiting writers do not try in step. False with errno (ETIMEDOUT at the
// deadline) when it cannot.
bool lockBefore(int fd, std::chrono::steady_clock::time_point deadline) {
    thread_local std::minstd_rand random(static_cast<std::uint32_t>(::getpid()) ^
                                         static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&random)));
    for (std::chrono::microseconds pause{100};; pause = std::min(pause * 2, std::chrono::microseconds{5000})) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return true;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EWOULDBLOCK) {
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            errno = ETIMEDOUT;
            return false;
        }
        std::this_thread::sleep_for(pause / 2 + std::chrono::microseconds(random() % (pause.count() / 2 + 1)));
    }
}

} // namespace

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
      name_(path_.substr(path_.rfind('/') + 1)), lockName_(name_ + ".lock"),
      lockPath_(directory_ + "/" + lockName_) {}

void FileUserDefaults::start() {
    if (path_.empty()) {
        untouchable_ = "has no place: no home directory is known";
        report("the suite " + untouchable_ + "; values stay in this process");
        return;
    }
    refresh();
}

FileUserDefaults::~FileUserDefaults() {
    if (watchId_ != 0) {
        detail::SuiteWatcher::shared().unwatch(watchId_);
    }
    if (counterFd_ >= 0) {
        ::close(counterFd_);
    }
}

std::string FileUserDefaults::acquireLock() {
    const auto deadline = std::chrono::steady_clock::now() + lockWait;
    // The folder's lock is taken by writes of every suite in it: say so, as the holder may write another one.
    const auto waited = [](int error, const std::string& lock) {
        return error == ETIMEDOUT ? lock + " is held by another process for " + std::to_string(lockWait.count()) + " s"
                                  : "cannot lock it: " + errorText(error);
    };
    // Another program may remove or replace the folder while this process waits: it locks the one the path
    // names, so that two writers never lock different folders.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (!makeDirectories(directory_)) {
            return "cannot make its folder: " + errorText(errno);
        }
        UniqueFd folder(::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat opened{};
        if (folder.get() < 0) {
            return errno == ELOOP || errno == ENOTDIR ? "its folder " + directory_ + " is a symbolic link or not a folder"
                                                      : "cannot open its folder: " + errorText(errno);
        }
        if (::fstat(folder.get(), &opened) != 0) {
            return "cannot look at its folder: " + errorText(errno);
        }
        if (opened.st_uid != ::geteuid()) {
            return "its folder " + directory_ + " belongs to another user";
        }
        if ((opened.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
            return "its folder " + directory_ + " is writable by group or others";
        }
        if (!lockBefore(folder.get(), deadline)) {
            return waited(errno, "the lock of its folder (writes of every suite there take it)");
        }
        struct stat named{};
        if (::lstat(directory_.c_str(), &named) != 0 || !sameFile(named, opened)) {
            continue;
        }
        UniqueFd lock(::openat(folder.get(), lockName_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
                               0600));
        if (lock.get() < 0) {
            return "cannot open its lock file " + directory_ + "/" + lockName_ + ": " +
                   (errno == ELOOP ? std::string("it is a symbolic link") : errorText(errno));
        }
        struct stat held{};
        if (::fstat(lock.get(), &held) != 0 || !S_ISREG(held.st_mode)) {
            return "its lock file " + directory_ + "/" + lockName_ + " is not a regular file";
        }
        // One removed meanwhile (no name) is harmless: the folder's lock excludes, and readers, finding no
        // counter they trust, read the file.
        if (held.st_nlink > 1) {
            return "its lock file " + directory_ + "/" + lockName_ + " has " + std::to_string(held.st_nlink) +
                   " names (another file's too, whose start would be overwritten)";
        }
        if (!lockBefore(lock.get(), deadline)) {
            return waited(errno, "its lock");
        }
        if (held.st_size < static_cast<off_t>(sizeof(std::uint64_t))) {
            // A new counter starts at a random value, so that a cache loaded at another lock file's count
            // never takes it for its own.
            std::uint64_t start = 0;
            if (::getrandom(&start, sizeof start, 0) != sizeof start) {
                start = (static_cast<std::uint64_t>(held.st_ino) * 0x9E3779B97F4A7C15ull) ^
                        static_cast<std::uint64_t>(std::time(nullptr));
            }
            ::pwrite(lock.get(), &start, sizeof start, 0);
        }
        folderFd_ = folder.release();
        lockFd_ = lock.release();
        return {};
    }
    return "its folder " + directory_ + " keeps being replaced";
}

void FileUserDefaults::releaseLock() {
    // Closing drops both locks.
    for (int* fd : {&lockFd_, &folderFd_}) {
        if (*fd >= 0) {
            ::close(std::exchange(*fd, -1));
        }
    }
}

std::optional<std::uint64_t> FileUserDefaults::lockBacking() {
    lockFailure_ = path_.empty() ? untouchable_ : acquireLock();
    std::uint64_t counter = 0;
    if (lockFd_ < 0 || ::pread(lockFd_, &counter, sizeof counter, 0) != sizeof counter) {
        return changeCounter();
    }
    return counter;
}

std::optional<std::uint64_t> FileUserDefaults::unlockBacking(bool written) {
    if (lockFd_ < 0) {
        return changeCounter();
    }
    std::optional<std::uint64_t> atRelease;
    std::uint64_t counter = 0;
    struct stat held{};
    // A name given to the lock file meanwhile makes it another file's too: its start is left alone, and
    // readers, who trust no such counter, read the file.
    if (::fstat(lockFd_, &held) == 0 && held.st_nlink <= 1 &&
        ::pread(lockFd_, &counter, sizeof counter, 0) == sizeof counter) {
        if (written) {
            ++counter;
            ::pwrite(lockFd_, &counter, sizeof counter, 0);
        }
        atRelease = counter;
    }
    releaseLock();
    return atRelease;
}

void FileUserDefaults::followBacking() {
    if (path_.empty()) {
        return;
    }
    UniqueFd fd(::open(lockPath_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat opened{};
    if (fd.get() < 0 || ::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) {
        return;
    }
    std::unique_lock lock(counterMutex_);
    struct stat current{};
    if (counterFd_ >= 0 && ::fstat(counterFd_, &current) == 0 && sameFile(current, opened)) {
        return;
    }
    // No read uses the old one now: it holds the shared lock while it does.
    if (counterFd_ >= 0) {
        ::close(counterFd_);
    }
    counterFd_ = fd.release();
    counterDevice_ = opened.st_dev;
    counterInode_ = opened.st_ino;
}

std::optional<std::uint64_t> FileUserDefaults::changeCounter() const {
    std::shared_lock lock(counterMutex_);
    struct stat status{};
    std::uint64_t counter = 0;
    // The path, not the descriptor: a lock file removed, replaced or moved aside (alone or with its folder) is
    // no longer the one writers raise. One cut short has no counter; one with another name too may be another
    // file, whose start is no counter.
    if (counterFd_ < 0 || ::lstat(lockPath_.c_str(), &status) != 0 || status.st_ino != counterInode_ ||
        status.st_dev != counterDevice_ || status.st_nlink != 1 ||
        ::pread(counterFd_, &counter, sizeof counter, 0) != sizeof counter) {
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

// Only writers use folderFd_: a write's reload (on the writing thread) is under the lock when it is set.
std::optional<plist::Dictionary> FileUserDefaults::reloadIfChanged() {
    return path_.empty() ? std::nullopt : readSuite(folderFd_ >= 0);
}

std::optional<plist::Dictionary> FileUserDefaults::reload() { return path_.empty() ? std::nullopt : readSuite(false); }

FileUserDefaults::Contents FileUserDefaults::look(bool locked) const {
    Contents contents;
    // Under the lock, the file of the folder locked. Non-blocking, so that a FIFO put in the file's place
    // cannot hang the process.
    const UniqueFd fd(locked ? ::openat(folderFd_, name_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)
                             : ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat status{};
    if (fd.get() < 0 && errno == ENOENT) {
        return contents;
    }
    contents.state = Contents::State::unreadable;
    if (fd.get() < 0 || ::fstat(fd.get(), &status) != 0) {
        contents.why = "cannot be read: " + errorText(errno);
        return contents;
    }
    if (!S_ISREG(status.st_mode)) {
        contents.why = "is not a regular file";
        return contents;
    }
    bool tooLarge = static_cast<std::uint64_t>(status.st_size) > plist::maxDocumentSize;
    if (!tooLarge && !readWhole(fd.get(), contents.bytes, tooLarge)) {
        contents.why = "cannot be read: " + errorText(errno);
        return contents;
    }
    contents.state = tooLarge ? Contents::State::tooLarge : Contents::State::read;
    if (tooLarge) {
        // Never loads, whatever it holds: told apart from another version without reading it all.
        contents.bytes.clear();
        contents.digest = Digest{true, static_cast<std::size_t>(status.st_size),
                                 std::hash<std::uint64_t>{}(status.st_ino ^ static_cast<std::uint64_t>(status.st_mtim.tv_nsec) ^
                                                            (static_cast<std::uint64_t>(status.st_mtim.tv_sec) << 30))};
    } else {
        contents.digest = digestOf(contents.bytes);
    }
    return contents;
}

FileUserDefaults::Digest FileUserDefaults::digestOf(const std::vector<std::uint8_t>& bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return Digest{true, bytes.size(), std::hash<std::string_view>{}(text)};
}

detail::LoadedSuite FileUserDefaults::load(const Contents& contents) {
    return contents.state == Contents::State::tooLarge ? detail::LoadedSuite{std::nullopt, "larger than 64 MiB"}
                                                       : detail::loadSuite(contents.bytes);
}

std::optional<plist::Dictionary> FileUserDefaults::readSuite(bool locked) {
    Contents contents = look(locked);
    // Under the lock, a file that does not load may be one another program is writing in place: it is kept
    // aside only once it stayed the same for a pause; while it changes, each new state is judged.
    std::optional<Digest> unsettled;
    std::string reason;
    for (int looks = 0;; ++looks) {
        if (contents.state == Contents::State::unreadable) {
            setUntouchable(contents.why);
            return std::nullopt;
        }
        untouchable_.clear();
        if (unsettled == contents.digest) {
            return keepAside(reason);
        }
        if (loaded_ == contents.digest) {
            return std::nullopt;
        }
        if (contents.state == Contents::State::absent) {
            // Gone: every key reads as removed.
            loaded_ = contents.digest;
            return plist::Dictionary{};
        }
        detail::LoadedSuite loaded = load(contents);
        if (loaded.dictionary) {
            loaded_ = contents.digest;
            return std::move(loaded.dictionary);
        }
        if (!locked) {
            // A read never moves the file: another program may be writing it in place right now. Memory keeps
            // what it holds until the next change; a write judges the file again under the lock.
            return std::nullopt;
        }
        if (looks == settleLooks) {
            untouchable_ = "keeps changing and does not load";
            report(path_ + " keeps changing and does not load (" + loaded.reason +
                   "); it is left alone and values stay in this process");
            return std::nullopt;
        }
        unsettled = contents.digest;
        reason = std::move(loaded.reason);
        std::this_thread::sleep_for(settlePause);
        contents = look(true);
    }
}

std::optional<plist::Dictionary> FileUserDefaults::keepAside(const std::string& reason) {
    if (const std::optional<std::string> aside = keepAsideIn(folderFd_, name_)) {
        report(path_ + " does not load (" + reason + "); kept aside as " + directory_ + "/" + *aside +
               ", the suite starts empty");
        loaded_ = Digest{};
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
        watchId_ = detail::SuiteWatcher::shared().watch(directory_, name_, weak_from_this());
    }
    // A change made before the watch was in place is not missed.
    refresh();
}

bool FileUserDefaults::persist(const std::vector<std::uint8_t>& document) {
    if (!untouchable_.empty()) {
        report("not writing " + (path_.empty() ? std::string("the suite") : path_) + ": it " + untouchable_ +
               "; the value stays in this process");
        return false;
    }
    if (folderFd_ < 0) {
        report("not writing " + path_ + ": " + lockFailure_ + "; the value stays in this process");
        return false;
    }
    removeLeftovers();
    return writeFile(document);
}

// Only the lock holder writes a temporary file, so under the lock every one is a killed writer's.
void FileUserDefaults::removeLeftovers() const {
    const int listed = ::openat(folderFd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* folder = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (folder == nullptr) {
        if (listed >= 0) {
            ::close(listed);
        }
        return;
    }
    const auto isLetterOrDigit = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    };
    const std::string prefix = "." + name_ + std::string(temporaryInfix);
    while (const dirent* entry = ::readdir(folder)) {
        const std::string_view name(entry->d_name);
        if (name.size() != prefix.size() + 6 || !name.starts_with(prefix) ||
            !std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(), isLetterOrDigit)) {
            continue;
        }
        struct stat status{};
        if (::fstatat(folderFd_, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode)) {
            ::unlinkat(folderFd_, entry->d_name, 0);
        }
    }
    ::closedir(folder);
}

bool FileUserDefaults::writeFile(const std::vector<std::uint8_t>& bytes) {
    const auto fail = [&](int error) {
        report("could not write " + path_ + ": " + errorText(error) + "; the value stays in this process");
        return false;
    };
    std::string temporary;
    UniqueFd fd;
    for (int attempt = 0; attempt < 100 && fd.get() < 0; ++attempt) {
        temporary = "." + name_ + std::string(temporaryInfix) + randomLetters();
        fd.reset(::openat(folderFd_, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd.get() < 0 && errno != EEXIST) {
            return fail(errno);
        }
    }
    if (fd.get() < 0) {
        return fail(EEXIST);
    }
    const bool written = ::fchmod(fd.get(), 0600) == 0 && writeWhole(fd.get(), bytes) && ::fsync(fd.get()) == 0;
    const int writeError = errno;
    if (::close(fd.release()) != 0 && written) {
        const int closeError = errno;
        ::unlinkat(folderFd_, temporary.c_str(), 0);
        return fail(closeError);
    }
    if (!written) {
        ::unlinkat(folderFd_, temporary.c_str(), 0);
        return fail(writeError);
    }
    if (::renameat(folderFd_, temporary.c_str(), folderFd_, name_.c_str()) != 0) {
        const int renameError = errno;
        ::unlinkat(folderFd_, temporary.c_str(), 0);
        return fail(renameError);
    }
    // The file now holds what was just written: its own rename is not a change to reload.
    loaded_ = digestOf(bytes);
    // The rename lasts only once the folder is on disk as well.
    return ::fsync(folderFd_) == 0 || fail(errno);
}

} // namespace vx::defaults
