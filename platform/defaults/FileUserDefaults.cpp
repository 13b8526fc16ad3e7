#include "defaults/FileUserDefaults.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "plist/BinaryReader.hpp"
#include "plist/BinaryWriter.hpp"
#include "plist/CodingError.hpp"

namespace vx::defaults {

namespace {

constexpr std::size_t maxSuiteLength = 200;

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

struct FileUserDefaults::Loaded {
    plist::Dictionary persistent;
    std::string untouchable;
};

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
    Loaded loaded = load(path);
    std::shared_ptr<FileUserDefaults> store(new FileUserDefaults(path, std::move(loaded)));
    open[std::move(path)] = store;
    return store;
}

FileUserDefaults::FileUserDefaults(std::string path, Loaded loaded)
    : DomainStore(std::move(loaded.persistent)), path_(std::move(path)),
      directory_(path_.substr(0, path_.rfind('/'))), untouchable_(std::move(loaded.untouchable)) {}

FileUserDefaults::~FileUserDefaults() = default;

FileUserDefaults::Loaded FileUserDefaults::load(const std::string& path) {
    Loaded loaded;
    if (path.empty()) {
        loaded.untouchable = "has no place: no home directory is known";
        report("the suite " + loaded.untouchable + "; values stay in this process");
        return loaded;
    }
    // Non-blocking, so that a FIFO put in the file's place cannot hang the process.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno != ENOENT) {
            loaded.untouchable = "cannot be read: " + errorText(errno);
            report(path + " " + loaded.untouchable + "; it is left alone and values stay in this process");
        }
        return loaded;
    }
    FdCloser closer(fd);
    struct stat status{};
    std::vector<std::uint8_t> bytes;
    bool tooLarge = false;
    if (::fstat(fd, &status) != 0) {
        loaded.untouchable = "cannot be read: " + errorText(errno);
    } else if (!S_ISREG(status.st_mode)) {
        loaded.untouchable = "is not a regular file";
    } else if (!readWhole(fd, bytes, tooLarge)) {
        loaded.untouchable = "cannot be read: " + errorText(errno);
    }
    if (!loaded.untouchable.empty()) {
        report(path + " " + loaded.untouchable + "; it is left alone and values stay in this process");
        return loaded;
    }

    std::string reason;
    if (tooLarge) {
        reason = "larger than 64 MiB";
    } else if (bytes.empty()) {
        reason = "empty";
    } else {
        try {
            plist::Value top = plist::readBinary(bytes);
            if (plist::Dictionary* dictionary = top.ifDictionary()) {
                loaded.persistent = std::move(*dictionary);
                return loaded;
            }
            reason = "the top level is " + std::string(plist::kindName(top.kind())) + ", not a dictionary";
        } catch (const plist::ParseError& error) {
            reason = error.what();
        }
    }
    if (const std::optional<std::string> aside = keepAside(path)) {
        report(path + " does not load (" + reason + "); kept aside as " + *aside + ", the suite starts empty");
    } else {
        loaded.untouchable = "does not load and cannot be kept aside: " + errorText(errno);
        report(path + " does not load (" + reason + ") and cannot be kept aside (" + errorText(errno) +
               "); it is left alone and values stay in this process");
    }
    return loaded;
}

void FileUserDefaults::persist(const plist::Dictionary& persistent) {
    if (!untouchable_.empty()) {
        report("not writing " + (path_.empty() ? std::string("the suite") : path_) + ": it " + untouchable_ +
               "; the value stays in this process");
        return;
    }
    try {
        writeFile(persistent);
    } catch (const plist::EncodingError& error) {
        report("could not write " + path_ + ": " + error.what() + "; the value stays in this process");
    }
}

void FileUserDefaults::writeFile(const plist::Dictionary& persistent) {
    const std::vector<std::uint8_t> bytes = plist::writeBinary(persistent);
    const auto fail = [&](int error) {
        report("could not write " + path_ + ": " + errorText(error) + "; the value stays in this process");
    };
    if (!makeDirectories(directory_)) {
        return fail(errno);
    }
    std::string temporary = path_ + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return fail(errno);
    }
    const bool written = ::fchmod(fd, 0600) == 0 && writeWhole(fd, bytes) && ::fsync(fd) == 0;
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
    // The rename lasts only once the directory is on disk as well.
    const int directory = ::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0 || ::fsync(directory) != 0) {
        fail(errno);
    }
    if (directory >= 0) {
        ::close(directory);
    }
}

} // namespace vx::defaults
