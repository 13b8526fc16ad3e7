/*
 * Runs one detached thread whose run loop turns inotify events and a one-second timer into calls
 * on the watched stores. watch and unwatch, from any thread, edit entries_ under mutex_. drain and
 * poll, on the loop thread, read entries_ under the same mutex but call
 * FileUserDefaults::fileEvent or poll only after releasing it. Each entry holds its store weakly,
 * so a released store is skipped. A directory watched twice gets the same inotify descriptor, so
 * entries may share one; a descriptor of -1 moves its entry from event-driven reloads to the
 * timer's polling.
 */
#include "defaults/SuiteWatcher.hpp"

#include <pthread.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <future>
#include <thread>
#include <utility>

#include "defaults/FileUserDefaults.hpp"
#include "dispatch/DispatchTime.hpp"
#include "dispatch/RunLoop.hpp"

namespace vx::defaults::detail {

namespace {

// IN_MASK_ADD: one directory may be both a watched directory and another's parent.
constexpr std::uint32_t watchedEvents =
    IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_ONLYDIR | IN_MASK_ADD;
// Only arrivals in the parent matter: they are how drain learns that the directory exists again.
constexpr std::uint32_t parentEvents = IN_CREATE | IN_MOVED_TO | IN_ONLYDIR | IN_MASK_ADD;
// Also the timer's first delay, so the first poll runs a second after construction.
constexpr std::chrono::seconds pollEvery{1};

} // namespace

SuiteWatcher& SuiteWatcher::shared() {
    // Never destroyed: the thread serves the process to its end, and stores may be released at exit.
    static SuiteWatcher* const watcher = new SuiteWatcher();
    return *watcher;
}

SuiteWatcher::SuiteWatcher() {
    // The constructor blocks until the thread has its run loop, so loop_ is set, or null when
    // RunLoop::current threw, before any source or timer is added. With no loop nothing reads
    // events and post runs work on the caller's thread.
    std::promise<std::shared_ptr<dispatch::RunLoop>> ready;
    std::thread([this, &ready] {
        ::pthread_setname_np(::pthread_self(), "vx.suite-watch");
        std::shared_ptr<dispatch::RunLoop> loop;
        try {
            loop = dispatch::RunLoop::current();
        } catch (const std::exception&) {
            ready.set_value(nullptr);
            return;
        }
        ready.set_value(loop);
        loop->run();
    }).detach();
    loop_ = ready.get_future().get();
    // Non-blocking, so drain reads until the queue is empty and stops there rather than waiting.
    inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ < 0) {
        reportOnce("cannot watch the preferences directory", errno);
    } else if (loop_) {
        loop_->addReadSource(inotify_, [this] { drain(); });
    }
    if (loop_) {
        loop_->addTimer(dispatch::DispatchTime::now().advanced(std::chrono::nanoseconds(pollEvery).count()), pollEvery,
                        [this] { poll(); });
    } else {
        reportOnce("cannot start the watcher thread", errno);
    }
}

// Prints at most one line for the life of the process; its wording depends on loop_, since without
// a loop nothing polls.
void SuiteWatcher::reportOnce(const std::string& what, int error) {
    if (reported_) {
        return;
    }
    reported_ = true;
    const std::string line = "defaults: " + what + " (" + std::strerror(error) + "); changes by other processes are " +
                             (loop_ ? "looked at every second" : "seen on read only") + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

std::uint64_t SuiteWatcher::watch(const std::string& directory, const std::string& name,
                                  std::weak_ptr<FileUserDefaults> store) {
    std::lock_guard lock(mutex_);
    const std::size_t slash = directory.rfind('/');
    // For "/home/u/.config/prefs" the parent is "/home/u/.config" and the folder name "prefs"; for
    // "/prefs" the parent is "/".
    const std::string parent = slash == 0 ? std::string("/") : directory.substr(0, slash);
    int descriptor = -1;
    int parentDescriptor = -1;
    if (inotify_ >= 0) {
        // The parent first: a directory made between the two calls is then not missed.
        parentDescriptor = ::inotify_add_watch(inotify_, parent.c_str(), parentEvents);
        descriptor = ::inotify_add_watch(inotify_, directory.c_str(), watchedEvents);
        // A directory not made yet is watched once its parent tells it is there, and polled meanwhile.
        if (descriptor < 0 && errno != ENOENT) {
            reportOnce("cannot watch " + directory, errno);
        }
    }
    const std::uint64_t id = nextId_++;
    // Stored even without a directory watch, so the timer's poll covers the suite.
    entries_.push_back(
        Entry{id, descriptor, parentDescriptor, directory, directory.substr(slash + 1), name, std::move(store)});
    return id;
}

void SuiteWatcher::unwatch(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    const auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) { return entry.id == id; });
    if (found == entries_.end()) {
        return;
    }
    // Copied before the erase, since found points into entries_.
    const int descriptors[] = {found->descriptor, found->parentDescriptor};
    entries_.erase(found);
    for (const int descriptor : descriptors) {
        // Two suites in one directory share its descriptor; removing the first keeps the watch for
        // the second. A directory that is also another entry's parent is kept the same way.
        const bool shared = std::any_of(entries_.begin(), entries_.end(), [&](const Entry& entry) {
            return entry.descriptor == descriptor || entry.parentDescriptor == descriptor;
        });
        // A -1 means no watch, and other gone entries also hold -1, so it is excluded here.
        if (descriptor >= 0 && !shared) {
            ::inotify_rm_watch(inotify_, descriptor);
        }
    }
}

void SuiteWatcher::post(std::function<void()> work) {
    if (!loop_) {
        work();
        return;
    }
    // A one-shot timer due now, so the work runs on the loop thread once the loop gets to it.
    loop_->addTimer(dispatch::DispatchTime::now(), std::nullopt, std::move(work));
}

void SuiteWatcher::poll() {
    std::vector<std::shared_ptr<FileUserDefaults>> unwatched;
    {
        std::lock_guard lock(mutex_);
        for (const Entry& entry : entries_) {
            // Only entries with no directory watch; watched ones learn of changes through drain.
            if (entry.descriptor < 0) {
                if (std::shared_ptr<FileUserDefaults> store = entry.store.lock()) {
                    unwatched.push_back(std::move(store));
                }
            }
        }
    }
    // No lock held: a store may read its file, tell observers, or be released here.
    for (const std::shared_ptr<FileUserDefaults>& store : unwatched) {
        store->poll();
    }
}

void SuiteWatcher::drain() {
    // Stores to reload, each once per batch.
    std::vector<std::shared_ptr<FileUserDefaults>> touched;
    const auto touch = [&](const Entry& entry) {
        std::shared_ptr<FileUserDefaults> store = entry.store.lock();
        if (store && std::find(touched.begin(), touched.end(), store) == touched.end()) {
            touched.push_back(std::move(store));
        }
    };
    // Aligned so each record can be read in place as an inotify_event.
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(inotify_, buffer, sizeof buffer);
        // Zero, or an error other than EINTR (EAGAIN once the queue is empty), ends the batch.
        if (n <= 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            break;
        }
        // Held for one buffer at a time, and released before the next read.
        std::lock_guard lock(mutex_);
        for (ssize_t offset = 0; offset < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            // Each record is the fixed header plus len bytes of padded name, so the next one
            // starts there.
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if ((event->mask & IN_Q_OVERFLOW) != 0) {
                // Events were lost: look at every suite again.
                for (const Entry& entry : entries_) {
                    touch(entry);
                }
            } else if ((event->mask & IN_IGNORED) != 0) {
                for (Entry& entry : entries_) {
                    entry.descriptor = entry.descriptor == event->wd ? -1 : entry.descriptor;
                    entry.parentDescriptor = entry.parentDescriptor == event->wd ? -1 : entry.parentDescriptor;
                }
            } else if (event->len > 0) {
                const std::string_view name(event->name);
                for (Entry& entry : entries_) {
                    // Only the suite's own file name counts; other files in the directory are
                    // ignored.
                    if (entry.descriptor == event->wd && entry.name == name) {
                        touch(entry);
                    }
                    // A plain file bearing the directory's name does not count, hence the IN_ISDIR
                    // check.
                    if (entry.parentDescriptor == event->wd && entry.folderName == name &&
                        (event->mask & IN_ISDIR) != 0) {
                        // The directory was made again: watch it, and read what it may already hold.
                        entry.descriptor = ::inotify_add_watch(inotify_, entry.directory.c_str(), watchedEvents);
                        // A failure leaves -1, so the suite stays polled.
                        if (entry.descriptor < 0) {
                            reportOnce("cannot watch " + entry.directory, errno);
                        }
                        // Touched even when the watch failed, since the new directory may already
                        // hold the suite.
                        touch(entry);
                    }
                }
            }
        }
    }
    // No lock held: a store may read its file, tell observers, or be released here.
    for (const std::shared_ptr<FileUserDefaults>& store : touched) {
        // Runs after every buffer is read, so each store reloads once per batch however many
        // events named it.
        store->fileEvent();
    }
}

} // namespace vx::defaults::detail
