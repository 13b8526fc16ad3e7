#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "defaults/DomainStore.hpp"

namespace vx::defaults {

// A suite kept in ${XDG_CONFIG_HOME:-$HOME/.config}/preferences/<suite>.plist, a bplist00 dictionary of
// mode 0600 in a directory of mode 0700, shared by every process that opens the suite. An XML dictionary
// (written by another tool) is read as well, and the next write writes it binary.
//
// A write takes flock on <suite>.plist.lock (0600), reloads the file when it changed since this process last
// loaded it (keeping this process's changes that were not written yet), removes temporary files that killed
// writers left, writes a temporary file beside it, fsyncs, renames, fsyncs the directory, and raises a 64-bit
// change counter kept in the lock file. A read compares that counter (read with pread, never through a
// mapping that another program could cut short) with the one its cache was loaded at and reloads when it
// moved; a lock file cut short, removed or replaced counts as a change, and the read takes the one the path
// names now. Reads within 20 us of a look that found the cache current share it, so a change another process
// finished is seen by every read that starts 20 us or more after it. Other writers (another program, an editor) are caught by an inotify watch on the directory,
// started with the first observer, which follows the directory's removal and re-creation. Keys that another
// process changed are told once, on the watcher thread.
//
// A write is refused, with one line on stderr, when the lock cannot be taken: the lock file or the folder is a
// symbolic link, the folder is not this user's or is writable by group or others. A write that fails keeps
// the value in this process for the next write and says so in one line on stderr. A read never moves the
// file: one that does not load (perhaps half-written by another program) leaves memory as it was until the
// next change; a write reads it again under the lock and, still not loading, keeps it aside. A file that
// cannot be read is never replaced.
class FileUserDefaults final : public DomainStore, public std::enable_shared_from_this<FileUserDefaults> {
public:
    // One object per suite and process while it lives. A suite name is [A-Za-z0-9._-], without a leading
    // dot, at most 200 bytes; any other name throws std::invalid_argument.
    static std::shared_ptr<FileUserDefaults> open(std::string_view suite);

    // The suite's file, resolved from the environment now. Throws std::invalid_argument as open() does.
    static std::string pathFor(std::string_view suite);

    const std::string& path() const { return path_; }

    ~FileUserDefaults() override;

    // For the watcher: something happened to the suite's file; `written` for a close after writing, which
    // is read whatever its stamp says.
    void fileEvent(bool written) { refresh(written); }
    void tellNow(const Told& told) const { tell(told); }

private:
    // What identifies one version of the suite file without reading it.
    struct Stamp {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        bool operator==(const Stamp& other) const;
    };

    explicit FileUserDefaults(std::string path);
    void start();

    bool persist(const std::vector<std::uint8_t>& document) override;
    void lockBacking() override;
    std::optional<std::uint64_t> unlockBacking(bool written) override;
    std::optional<plist::Dictionary> reloadIfChanged(bool counterMoved) override;
    std::optional<plist::Dictionary> reload(bool force) override;
    void tellElsewhere(Told told) override;
    void observed() override;
    std::optional<std::uint64_t> changeCounter() const override;

    // The file's contents, or none (memory is kept) when it cannot be read or, unless `locked`, does not load.
    // Under the lock, a file that does not load is kept aside and the suite is then empty.
    std::optional<plist::Dictionary> readSuite(bool locked);
    void setUntouchable(std::string reason);
    bool writeFile(const std::vector<std::uint8_t>& bytes);
    void removeLeftovers() const;
    // Locks the lock file that the path names now; gives why not, empty when locked.
    std::string acquireLock();
    void releaseLock();
    // For reads, after the lock file was cut short, removed or replaced: reads the counter of the one the path
    // names now, if there is one, creating nothing (the folder may be being removed).
    void followLockFile();
    // Stops using the lock file: it stays open, a reader on another thread may still read its counter.
    void retireLock();
    Stamp stampNow() const;
    static Stamp stampOf(const struct stat& status);

    std::string path_;
    std::string directory_;
    std::string name_; // of the file in the directory
    std::string lockPath_;
    // Why the file must not be replaced (it exists but could not be read or kept aside); empty when writable.
    std::string untouchable_;
    // Why this write could not take the lock; empty when it holds it.
    std::string lockFailure_;
    Stamp loaded_;
    int lockFd_ = -1;
    bool locked_ = false;
    // lockFd_, for reading the counter from any thread.
    std::atomic<int> counterFd_{-1};
    // Lock files given up (removed or replaced by another program), open until the end.
    std::vector<int> retiredFds_;
    std::mutex watchMutex_;
    std::uint64_t watchId_ = 0;
};

} // namespace vx::defaults
