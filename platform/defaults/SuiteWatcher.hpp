#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vx::dispatch {
class RunLoop;
}

namespace vx::defaults {
class FileUserDefaults;
}

namespace vx::defaults::detail {

// The one watcher thread of the process: a run loop with an inotify read source on the directories of the
// watched suites. It sees writers that do not raise the change counter (another program, an editor, a
// restored backup): a close after writing, a rename into place, a removal or a rename away. Never a
// modification, so a file still being written is not judged. The parent of each directory is watched too, so
// that a directory removed and made again is watched again and its suites read. A suite whose directory has
// no watch (no inotify, the watches exhausted, the directory and its parent missing) has its change counter
// looked at every second instead, and one stderr line says so when a watch was refused.
class SuiteWatcher {
public:
    static SuiteWatcher& shared();

    // The watch is in place when this returns. Gives the id to unwatch with.
    std::uint64_t watch(const std::string& directory, const std::string& name, std::weak_ptr<FileUserDefaults> store);
    void unwatch(std::uint64_t id);
    // Runs `work` on the watcher thread.
    void post(std::function<void()> work);

private:
    struct Entry {
        std::uint64_t id;
        int descriptor; // of the directory; -1 while it is gone
        int parentDescriptor;
        std::string directory;
        std::string folderName; // the directory's name in its parent
        std::string name;
        std::weak_ptr<FileUserDefaults> store;
    };

    SuiteWatcher();
    void drain();
    // Every second: the suites without a watch look at their counter.
    void poll();
    void reportOnce(const std::string& what, int error);

    std::mutex mutex_;
    int inotify_ = -1;
    bool reported_ = false;
    std::shared_ptr<dispatch::RunLoop> loop_;
    std::vector<Entry> entries_;
    std::uint64_t nextId_ = 1;
};

} // namespace vx::defaults::detail
