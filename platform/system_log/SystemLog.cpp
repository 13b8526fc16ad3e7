#include "system_log/SystemLog.hpp"

// Entries carry no code location: it would name this file, never the code that printed.
#define SD_JOURNAL_SUPPRESS_LOCATION
#include <systemd/sd-journal.h>

#include <errno.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <limits.h>
#include <pthread.h>

#include <atomic>
#include <new>
#include <system_error>

#include "logging/DisplayText.hpp"

namespace vx::system_log {

namespace {

// The executable's file name, which the journal shows as the entry's source.
const std::string& executableName() {
    static const std::string name = [] {
        char path[PATH_MAX];
        ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
        std::string full = length > 0 ? std::string(path, static_cast<std::size_t>(length))
                                      : std::string(program_invocation_short_name);
        return full.substr(full.rfind('/') + 1);
    }();
    return name;
}

void writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Standard error stands in for the journal; never standard output, which belongs to the
// program's own output. Unlike a journal entry, a line there is all there is to tell entries apart,
// and it may reach a terminal: the text is escaped onto one line.
std::mutex standardErrorMutex;

void writeToStandardError(std::string_view text, const std::string& reason) {
    static bool told = false;
    std::string out;
    std::lock_guard lock(standardErrorMutex);
    if (!told) {
        told = true;
        out = "system log: " + reason + "; entries go to standard error\n";
    }
    out += logging::displayText(text);
    out += '\n';
    writeAll(STDERR_FILENO, out);
}

bool journalSocketExists() {
    struct stat status {};
    return ::stat(std::string(journalSocketPath).c_str(), &status) == 0;
}

iovec field(std::string_view text) { return iovec{const_cast<char*>(text.data()), text.size()}; }

// Never destroyed: a thread may still print while the process exits.
struct Current {
    std::mutex mutex;
    std::shared_ptr<SystemLog> log;
};
std::atomic<Current*> made{nullptr};
Current& current() {
    static Current* value = made = new Current;
    return *value;
}

// A forked child may print too, but a lock held at the fork by one of its parent's threads (one stuck
// writing to a stderr nobody reads) would stay held there for ever: the child's locks are made anew as
// it starts. Nothing else runs in it yet.
void renewLocksInForkedChild() noexcept {
    new (&standardErrorMutex) std::mutex;
    if (Current* value = made.load()) new (&value->mutex) std::mutex;
}
[[maybe_unused]] const int renewedInChildren = ::pthread_atfork(nullptr, nullptr, renewLocksInForkedChild);

}  // namespace

void Journal::write(std::string_view text) {
    // Without the socket the library drops the entry and reports success.
    if (!journalSocketExists()) {
        writeToStandardError(text, "no journal at " + std::string(journalSocketPath));
        return;
    }
    std::string message = "MESSAGE=";
    message.append(text);
    std::string identifier = "SYSLOG_IDENTIFIER=" + executableName();
    const iovec fields[] = {field(message), field("PRIORITY=5"), field(identifier)};
    int result = sd_journal_sendv(fields, 3);
    if (result < 0) {
        writeToStandardError(text, "the journal refused an entry (" + std::error_code(-result, std::generic_category()).message() + ")");
    }
}

void MemorySystemLog::write(std::string_view text) {
    std::lock_guard lock(mutex_);
    entries_.emplace_back(text);
}

std::vector<std::string> MemorySystemLog::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

std::shared_ptr<SystemLog> systemLog() {
    Current& value = current();
    std::lock_guard lock(value.mutex);
    if (!value.log) value.log = std::make_shared<Journal>();
    return value.log;
}

void setSystemLog(std::shared_ptr<SystemLog> log) {
    Current& value = current();
    std::lock_guard lock(value.mutex);
    value.log = std::move(log);
}

}  // namespace vx::system_log
