#pragma once

#include <sys/stat.h>
#include <sys/types.h>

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
// loaded it (keeping this process's changes that were not written yet), writes a temporary file beside it,
// fsyncs, renames, fsyncs the directory, and raises a 64-bit change counter kept in the lock file and mapped
// shared. A read compares that counter with the one its cache was loaded at and reloads when it moved. Other
// writers (another program, an editor) are caught by an inotify watch on the directory, started with the
// first observer. Keys that another process changed are told once, on the watcher thread.
//
// A write that fails keeps the value in this process for the next write and says so in one line on stderr;
// a file that does not load is kept aside (judged again under the lock first), and one that cannot be read
// is never replaced.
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

    bool persist(const plist::Dictionary& persistent) override;
    void lockBacking() override;
    void unlockBacking(bool written) override;
    std::optional<plist::Dictionary> reloadIfChanged(bool counterMoved) override;
    std::optional<plist::Dictionary> reload(bool force) override;
    void tellElsewhere(Told told) override;
    void observed() override;

    // The file's contents, or none (memory is kept) when it cannot be read. A file that does not load is
    // judged again under the lock and then kept aside; the suite is then empty.
    std::optional<plist::Dictionary> readSuite(bool locked);
    void setUntouchable(std::string reason);
    bool writeFile(const plist::Dictionary& persistent);
    // Locks the lock file that the path names now, mapping its counter; false when there is none to lock.
    bool acquireLock();
    void releaseLock();
    Stamp stampNow() const;
    static Stamp stampOf(const struct stat& status);

    std::string path_;
    std::string directory_;
    std::string lockPath_;
    // Why the file must not be replaced (it exists but could not be read or kept aside); empty when writable.
    std::string untouchable_;
    Stamp loaded_;
    int lockFd_ = -1;
    bool locked_ = false;
    std::uint64_t* mappedCounter_ = nullptr; // of lockFd_
    // Every mapping of a lock file stays until the end: a reader may still look at a replaced one.
    std::vector<void*> mappings_;
    std::mutex watchMutex_;
    std::uint64_t watchId_ = 0;
};

} // namespace vx::defaults
