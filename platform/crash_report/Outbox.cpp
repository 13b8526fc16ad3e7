#include "crash_report/Outbox.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "files/FileSystem.hpp"
#include "logging/DisplayText.hpp"

namespace vx::crash_report {

namespace {

namespace fs = std::filesystem;

[[noreturn]] void refuse(const fs::path& folder, const std::string& why) {
    throw CrashReportError("crash-report outbox " + folder.string() + ": " + why);
}

void checkPrivateFolder(const fs::path& folder) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) refuse(folder, std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) refuse(folder, "not a directory");
    if (st.st_uid != ::geteuid()) refuse(folder, "owned by another user");
    if ((st.st_mode & 077) != 0) refuse(folder, "open to other users");
}

// The reports already there, oldest first: by modification time, then by name.
std::deque<fs::path> existingReports(const fs::path& folder) {
    struct Found {
        fs::path path;
        timespec modified;
    };
    std::vector<Found> found;
    for (const std::string& name : files::directoryEntries(folder)) {
        if (name.size() <= 5 || name.front() == '.' || !name.ends_with(".json")) continue;
        fs::path path = folder / name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        found.push_back({std::move(path), st.st_mtim});
    }
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        if (a.modified.tv_sec != b.modified.tv_sec) return a.modified.tv_sec < b.modified.tv_sec;
        if (a.modified.tv_nsec != b.modified.tv_nsec) return a.modified.tv_nsec < b.modified.tv_nsec;
        return a.path < b.path;
    });
    std::deque<fs::path> paths;
    for (Found& f : found) paths.push_back(std::move(f.path));
    return paths;
}

// Removes the temporary files of reports whose writer ended before renaming them: ".<id>.json.<random>".
// Only old ones, as a young one may be another process's write under way.
void removeStaleTemporaries(const fs::path& folder) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    for (const std::string& name : files::directoryEntries(folder)) {
        if (!files::isSiblingTemporaryName(name) || name.find(".json.") == std::string::npos) continue;
        const fs::path path = folder / name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        const auto modified = std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
        if (now - modified > OutboxTransport::staleTemporaryAge) ::unlink(path.c_str());
    }
}

}  // namespace

OutboxTransport::OutboxTransport(fs::path folder)
    : folder_(std::move(folder)), queue_("com.morvane.vorta.crash-report.outbox", dispatch::QoS::utility) {
    try {
        files::createPrivateDirectories(folder_);
    } catch (const fs::filesystem_error& error) {
        refuse(folder_, error.code().message());
    }
    checkPrivateFolder(folder_);
    removeStaleTemporaries(folder_);
}

fs::path OutboxTransport::defaultFolder() {
    fs::path base;
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state == '/') {
        base = state;
    } else {
        const char* home = std::getenv("HOME");
        base = fs::path(home != nullptr ? home : "") / ".local/state";
    }
    return base / "com.morvane.VortaCopyTranslator" / "crash-reports";
}

void OutboxTransport::send(Envelope envelope) {
    queue_.async([folder = folder_, envelope = std::move(envelope)] {
        const fs::path path = folder / (envelope.eventId + ".json");
        const std::string json = envelopeJson(envelope);
        try {
            files::createFile(path, Data(json.begin(), json.end()), 0600);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "crash report %s not written: %s\n", envelope.eventId.c_str(),
                         logging::displayText(error.what()).c_str());
            return;
        }
        // Counted in the folder, not by this outbox: other processes may add reports to it too.
        std::deque<fs::path> reports = existingReports(folder);
        while (reports.size() > maxFiles) {
            ::unlink(reports.front().c_str());
            reports.pop_front();
        }
    });
}

void OutboxTransport::flush() const {
    queue_.sync([] {});
}

bool OutboxTransport::flush(std::chrono::steady_clock::time_point deadline) const {
    return queue_.waitUntilDone(deadline);
}

}  // namespace vx::crash_report
