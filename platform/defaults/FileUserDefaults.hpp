#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "defaults/DomainStore.hpp"
#include "defaults/SuiteFile.hpp"

namespace vx::defaults {

// A suite kept in ${XDG_CONFIG_HOME:-$HOME/.config}/preferences/<suite>.plist, a bplist00 dictionary of
// mode 0600 in a directory of mode 0700, shared by every process that opens the suite. An XML dictionary
// (written by another tool) is read as well, and the next write writes it binary.
//
// Writing. A write takes flock on the folder, which no program can remove without removing the folder, then on
// <suite>.plist.lock (0600; for writers that know only that file). It waits for them at most 5 s, counted on
// the steady clock from its first try, whether the holder is busy, stopped or gone slow; then it fails,
// changing nothing on disk. The folder's lock is shared by the suites in it: a holder stopped while it writes
// one suite makes writes of the others fail too, after those 5 s; reads go on. Under the lock it reads the file and adopts it when its bytes differ from those
// last loaded or written (keeping this process's changes that were not written yet), removes the temporary
// files that killed writers left, writes a temporary file .<suite>.plist.vx-write-XXXXXX beside it, fsyncs,
// renames, fsyncs the folder, and raises a 64-bit change counter kept at the start of the lock file. Only
// files named so are ever removed.
//
// Reading. Reading and watching never take a lock and never create a file or folder. A read compares the lock
// file's counter (read with pread, never through a mapping that another program could cut short) with the one
// its cache was loaded at; when it moved or cannot be read (the lock file missing, cut short, removed, replaced,
// moved aside alone or with its folder, or with more than one name) the read reads the file, and parses it when
// its bytes differ from those last loaded. Reads within 20 us of a look that found the cache current share it, so a change another process
// finished is seen by every read that starts 20 us or more after it. Other writers (another program, an
// editor) are caught by an inotify watch on the folder, started with the first observer, which follows the
// folder's removal and re-creation; without inotify (no watch to be had) the counter is looked at every second
// instead, and one stderr line says so. Keys that another process changed are told once, on the watcher
// thread.
//
// Refusals. A write is refused, with one line on stderr, when the lock cannot be taken: the lock file or the
// folder is a symbolic link, the folder is not this user's or is writable by group or others, the lock file
// has more than one name (it is another file's too, whose start the counter would overwrite). A write that
// fails keeps the value in this process for the next write and says so in one line on stderr. A read never
// moves the file: one that does not load (perhaps half-written by another program) leaves memory as it was
// until the next change. A write reads it again under the lock and, still not loading, looks again after
// 200 ms: only a file unchanged over that pause and still not loading is kept aside (then the suite is empty);
// one that keeps changing for 2 s is left alone and the write fails. A file that loads is one the writer could write back
// (see SuiteFile.hpp). A file that cannot be read is never replaced.
class FileUserDefaults final : public DomainStore, public std::enable_shared_from_this<FileUserDefaults> {
public:
    // One object per suite and process while it lives. A suite name is [A-Za-z0-9._-], without a leading
    // dot, at most 200 bytes; any other name throws std::invalid_argument.
    static std::shared_ptr<FileUserDefaults> open(std::string_view suite);

    // The suite's file, resolved from the environment now. Throws std::invalid_argument as open() does.
    static std::string pathFor(std::string_view suite);

    const std::string& path() const { return path_; }

    ~FileUserDefaults() override;

    // For the watcher: something happened to the suite's file, or (when it cannot watch) a second passed.
    void fileEvent() { refresh(); }
    void poll() const { refreshIfStale(); }
    void tellNow(const Told& told) const { tell(told); }

private:
    // What identifies the contents of the suite file: none is there, or these bytes.
    struct Digest {
        bool exists = false;
        std::size_t size = 0;
        std::size_t hash = 0;
        bool operator==(const Digest&) const = default;
    };
    // One look at the suite file.
    struct Contents {
        enum class State { absent, unreadable, tooLarge, read } state = State::absent;
        std::string why; // when unreadable
        std::vector<std::uint8_t> bytes; // when read
        Digest digest;
    };

    explicit FileUserDefaults(std::string path);
    void start();

    bool persist(const std::vector<std::uint8_t>& document) override;
    std::optional<std::uint64_t> lockBacking() override;
    std::optional<std::uint64_t> unlockBacking(bool written) override;
    std::optional<plist::Dictionary> reloadIfChanged() override;
    std::optional<plist::Dictionary> reload() override;
    void followBacking() override;
    void tellElsewhere(Told told) override;
    void observed() override;
    std::optional<std::uint64_t> changeCounter() const override;

    // The file's contents when they differ from those loaded, or none (memory is kept) when they do not, when
    // the file cannot be read or, unless under the lock, does not load. Under the lock, a file that does not
    // load and stays so is kept aside and the suite is then empty.
    std::optional<plist::Dictionary> readSuite(bool locked);
    // With `locked`, the file in the folder this writing thread locked; else the one the path names.
    Contents look(bool locked) const;
    static Digest digestOf(const std::vector<std::uint8_t>& bytes);
    static detail::LoadedSuite load(const Contents& contents);
    // Under the lock: moves the file that does not load aside; the suite is then empty.
    std::optional<plist::Dictionary> keepAside(const std::string& reason);
    void setUntouchable(std::string reason);
    bool writeFile(const std::vector<std::uint8_t>& bytes);
    void removeLeftovers() const;
    // Locks the folder and the lock file that the path names now; gives why not, empty when locked.
    std::string acquireLock();
    void releaseLock();

    std::string path_;
    std::string directory_;
    std::string name_; // of the file in the directory
    std::string lockName_;
    std::string lockPath_;
    // Why the file must not be replaced (it exists but could not be read or kept aside); empty when writable.
    std::string untouchable_;
    // The contents memory holds were loaded from, or written as; none before the first look.
    std::optional<Digest> loaded_;
    // Why this write could not take the lock; empty when it holds it. Writers' own.
    std::string lockFailure_;
    // While a write holds the lock: the folder and the lock file, both locked. Writers' own.
    int folderFd_ = -1;
    int lockFd_ = -1;
    // The lock file whose counter reads look at, opened for reading only, and its device and inode. Replaced
    // (and the old one closed) only under the exclusive lock, read under the shared one, so no read ever uses a
    // closed descriptor.
    mutable std::shared_mutex counterMutex_;
    int counterFd_ = -1;
    dev_t counterDevice_ = 0;
    ino_t counterInode_ = 0;
    std::mutex watchMutex_;
    std::uint64_t watchId_ = 0;
};

} // namespace vx::defaults
