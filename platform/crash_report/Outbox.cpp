#include "crash_report/Outbox.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <deque>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "files/FileSystem.hpp"
#include "logging/DisplayText.hpp"
#include "process_end/LastActions.hpp"
#include "process_end/OwningProcess.hpp"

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

// ---- reports on the crash path ------------------------------------------------------------------
// A report handed to an outbox is on disk only once its queued write has run. A process that ends by
// a signal or std::terminate writes the ones still waiting first, with async-signal-safe calls only:
// each is made ready for that (folder, names, bytes) before it is listed. Both writers may write one
// report; the second rename puts the same bytes in place again.

struct PendingReport {
    std::string folder;
    std::string name;       // "<event_id>.json"
    std::string temporary;  // ".<event_id>.json.<16 hex digits>", as stale temporaries are recognised
    std::string json;
};

constexpr std::size_t pendingSlots = 64;
std::atomic<PendingReport*> pending[pendingSlots];

void storeOnTheWayOut(const PendingReport& report) noexcept {
    const int folder = process_end::aboveStandardStreams(
        ::open(report.folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder < 0) return;
    const int file = process_end::aboveStandardStreams(
        ::openat(folder, report.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file >= 0) {
        const bool written = process_end::writeOnTheWayOut(file, report.json.data(), report.json.size());
        ::close(file);
        if (!written || ::renameat(folder, report.temporary.c_str(), folder, report.name.c_str()) != 0) {
            ::unlinkat(folder, report.temporary.c_str(), 0);
        }
    }
    ::close(folder);
}

// A queued write under way would leave its temporary file behind if the process ended in it: the
// crash path stops new ones from starting and lets one under way finish (briefly).
std::atomic<bool> ending{false};
std::atomic<int> writing{0};
thread_local bool onOutboxQueue = false;

// The last action: then writes every report still waiting, oldest slot first. They stay allocated:
// the process ends.
void storeWaitingReports() noexcept {
    ending.store(true);
    while (!onOutboxQueue && writing.load() != 0 && !process_end::outOfPatience()) {
        const timespec millisecond{0, 1'000'000};
        ::nanosleep(&millisecond, nullptr);
    }
    for (std::atomic<PendingReport*>& slot : pending) {
        if (const PendingReport* report = slot.exchange(nullptr)) storeOnTheWayOut(*report);
    }
}

// A report and its place in the list (pendingSlots when the list was full: then only the queue has it).
struct Listed {
    PendingReport* report;
    std::size_t slot;
    // After the queued write: gives the report up unless the crash path has taken it meanwhile.
    void release() const noexcept {
        PendingReport* expected = report;
        if (slot == pendingSlots || pending[slot].compare_exchange_strong(expected, nullptr)) delete report;
    }
};

Listed list(std::unique_ptr<PendingReport> report) noexcept {
    for (std::size_t slot = 0; slot < pendingSlots; ++slot) {
        PendingReport* empty = nullptr;
        if (pending[slot].compare_exchange_strong(empty, report.get())) return {report.release(), slot};
    }
    return {report.release(), pendingSlots};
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
    static std::once_flag lastAction;
    std::call_once(lastAction, [] { process_end::addLastAction(storeWaitingReports); });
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
    // Made here, on the caller's thread, so that the crash path finds every report ready to write.
    auto report = std::make_unique<PendingReport>();
    report->folder = folder_.string();
    report->name = envelope.eventId + ".json";
    report->temporary = "." + report->name + "." + envelope.eventId.substr(0, 16);
    report->json = envelopeJson(envelope);
    const Listed listed = list(std::move(report));
    queue_.async([folder = folder_, listed] {
        process_end::prepareLayerThread();
        onOutboxQueue = true;
        const PendingReport& report = *listed.report;
        writing.fetch_add(1);
        if (ending.load() && listed.slot != pendingSlots) {
            writing.fetch_sub(1);
            return;  // the crash path writes it
        }
        try {
            files::createFile(folder / report.name, Data(report.json.begin(), report.json.end()), 0600);
        } catch (const std::exception& error) {
            writing.fetch_sub(1);
            std::fprintf(stderr, "crash report %s not written: %s\n", fs::path(report.name).stem().c_str(),
                         logging::displayText(error.what()).c_str());
            listed.release();
            return;
        }
        writing.fetch_sub(1);
        listed.release();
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
