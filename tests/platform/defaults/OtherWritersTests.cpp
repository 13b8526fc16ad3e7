// Another process, or the user, acts in the suite's folder between two steps of this one: it writes the suite
// so that the file looks unchanged, keeps its lock, removes or links files, or fills the folder.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "SharedSuite.hpp"
#include "defaults/FileUserDefaults.hpp"
#include "plist/BinaryReader.hpp"
#include "plist/BinaryWriter.hpp"

using vx::defaults::FileUserDefaults;
using vx::plist::Dictionary;
using vx::plist::Value;
using namespace std::chrono_literals;

namespace {

// Raises the change counter at the start of the lock file, as a writer does once its file is in place.
void raiseCounter(const std::string& lockPath) {
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0) << lockPath;
    std::uint64_t counter = 0;
    ASSERT_EQ(::pread(fd, &counter, sizeof counter, 0), static_cast<ssize_t>(sizeof counter));
    ++counter;
    ASSERT_EQ(::pwrite(fd, &counter, sizeof counter, 0), static_cast<ssize_t>(sizeof counter));
    ::close(fd);
}

// An ext3 file system in an image file, mounted on a loop device for the test's life: 128-byte inodes keep
// whole seconds, and a small file system hands freed inodes out again soon. Mounting needs root; `whyNot`
// says why there is none.
class Ext3Image {
public:
    Ext3Image() {
        if (::geteuid() != 0) {
            whyNot_ = "mounting a loop device needs root";
            return;
        }
        const std::string image = (folder_ / "image").string();
        mountPoint_ = (folder_ / "mounted").string();
        std::filesystem::create_directory(mountPoint_);
        const int status = shell("truncate -s 32M '" + image + "' && mkfs.ext3 -F -q -I 128 '" + image +
                                 "' >/dev/null 2>&1 && mount -o loop '" + image + "' '" + mountPoint_ + "' 2>&1");
        if (status != 0) {
            whyNot_ = "mkfs.ext3 or mount -o loop failed (status " + std::to_string(status) + ")";
            return;
        }
        mounted_ = true;
        ::chmod(mountPoint_.c_str(), 0700);
    }
    ~Ext3Image() {
        if (mounted_) {
            shell("umount '" + mountPoint_ + "' || umount -l '" + mountPoint_ + "'");
        }
    }
    Ext3Image(const Ext3Image&) = delete;
    Ext3Image& operator=(const Ext3Image&) = delete;

    const std::string& whyNot() const { return whyNot_; }
    const std::string& mountPoint() const { return mountPoint_; }

private:
    vx::test::TemporaryFolder folder_;
    std::string mountPoint_;
    std::string whyNot_;
    bool mounted_ = false;
};

// A program's exit status (-1 when it did not end in time) and the lines it printed, standard error included.
struct Ran {
    int status = -1;
    std::vector<std::string> lines;
};

Ran run(std::vector<std::string> argv, std::chrono::milliseconds timeout = 20s) {
    vx::test::ChildProcess child(std::move(argv), {}, vx::test::ChildProcess::StandardError::withStandardOutput);
    Ran ran;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const auto left = [&] { return std::chrono::milliseconds(vx::test::remainingMs(deadline)); };
    while (std::optional<std::string> line = child.readLine(left())) {
        ran.lines.push_back(*line);
    }
    const std::optional<int> status = child.wait(left());
    ran.status = status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    return ran;
}

// The lines of the store itself, without the tool's own.
std::vector<std::string> storeLines(const std::vector<std::string>& lines) {
    std::vector<std::string> said;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(said),
                 [](const std::string& line) { return line.starts_with("defaults: "); });
    return said;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

// Every name in the folder, the lock files included, sorted.
std::vector<std::string> everything(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Whether the process has stopped (state T in /proc).
bool stopped(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    const auto nameEnd = stat.rfind(')');
    return nameEnd != std::string::npos && nameEnd + 2 < stat.size() && stat[nameEnd + 2] == 'T';
}

} // namespace

class OtherWriters : public SharedSuite {
protected:
    std::string lockFile() const { return fileOf(suite) + ".lock"; }
    std::vector<std::string> toolArguments(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), {tool, suite});
        return arguments;
    }
};

// The other writer leaves the file with the inode, size and modification time it had when this process read
// it: only the moved counter tells. Neither the next read nor the next write may take the old contents.
TEST_F(OtherWriters, AMovedCounterIsReadEvenWhenTheFileLooksUnchanged) {
    const auto store = FileUserDefaults::open(suite);
    store->set("k", Value("one"));
    ASSERT_EQ(store->object("k"), Value("one"));
    struct stat before{};
    ASSERT_EQ(::stat(fileOf(suite).c_str(), &before), 0);

    const std::vector<std::uint8_t> theirs = vx::plist::writeBinary(Value(Dictionary{{"k", "two"}}));
    ASSERT_EQ(theirs.size(), static_cast<std::size_t>(before.st_size));
    const int fd = ::open(fileOf(suite).c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, theirs.data(), theirs.size(), 0), static_cast<ssize_t>(theirs.size()));
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::futimens(fd, times), 0);
    ::close(fd);
    raiseCounter(lockFile());
    struct stat after{};
    ASSERT_EQ(::stat(fileOf(suite).c_str(), &after), 0);
    ASSERT_EQ(after.st_ino, before.st_ino);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

    EXPECT_EQ(store->object("k"), Value("two"));
    store->set("mine", Value(1));
    EXPECT_EQ(fileContents(), (Dictionary{{"k", "two"}, {"mine", 1}}));
}

// The same on real file systems: other processes write one key twice with values of one length, so the file
// system may hand the second file the inode the first one freed, with the same size and (with coarse
// timestamps) the same time. This process reads and writes another key each round; then, observing the key,
// it must be told the last value however the watch's events fall.
TEST_F(OtherWriters, EveryWriteOfAnotherProcessIsReadAndKeptOnThisAndAnExt3FileSystem) {
    Ext3Image ext3;
    struct FileSystem {
        const char* name;
        std::string configHome; // empty: cannot be had here
    };
    const std::vector<FileSystem> fileSystems = {
        {"this machine's temporary folder", configHome()},
        {"ext3 on a loop device", ext3.whyNot().empty() ? ext3.mountPoint() + "/config" : std::string()},
    };
    for (const FileSystem& fileSystem : fileSystems) {
        SCOPED_TRACE(fileSystem.name);
        if (fileSystem.configHome.empty()) {
            std::cout << "[  SKIPPED ] " << fileSystem.name << ": " << ext3.whyNot() << std::endl;
            continue;
        }
        vx::test::ScopedEnvironment home("XDG_CONFIG_HOME", fileSystem.configHome);
        const std::string file = FileUserDefaults::pathFor(suite);
        const auto store = FileUserDefaults::open(suite);
        store->set("mine", Value(0));
        std::string last;
        const auto writeTwice = [&](int round) {
            last = "b" + std::to_string(100 + round);
            return shell(writeCommand("k", "\"a" + std::to_string(100 + round) + "\"") + " && " +
                         writeCommand("k", "\"" + last + "\""));
        };
        int stale = 0;
        for (int round = 1; round <= 12; ++round) {
            ASSERT_EQ(writeTwice(round), 0);
            stale += store->object("k") == Value(last) ? 0 : 1;
            store->set("mine", Value(round));
            const Value written = vx::plist::readBinary(readFile(file));
            stale += *written.ifDictionary()->find("k") == Value(last) ? 0 : 1;
        }
        EXPECT_EQ(stale, 0) << "reads or writes of 12 rounds that took an older value";

        Told told(*store, "k");
        for (int round = 13; round <= 20; ++round) {
            ASSERT_EQ(writeTwice(round), 0);
        }
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        std::vector<std::optional<Value>> values = told.waitFor(1);
        while ((values.empty() || values.back() != Value(last)) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
            values = told.waitFor(values.size() + 1, 0ms);
        }
        ASSERT_FALSE(values.empty());
        EXPECT_EQ(values.back(), Value(last)) << "the observer was told " << values.size() << " values";
    }
}

// Another program moves the lock file, or the whole folder, aside (a backup, a restore): the moved lock file
// keeps its one name and its counter, which nobody raises any more. Another process then writes the suite anew;
// a read of this process must see it.
TEST_F(OtherWriters, AReadSeesAWriteAfterTheLockFileOrItsFolderWasMovedAside) {
    const std::vector<std::pair<std::string, std::string>> movedAside = {
        {"the lock file", lockFile()},
        {"the folder", preferences()},
    };
    const auto store = FileUserDefaults::open(suite);
    int value = 0;
    for (const auto& [what, path] : movedAside) {
        SCOPED_TRACE(what);
        store->set("k", Value(++value));
        ASSERT_EQ(store->object("k"), Value(value));
        std::filesystem::rename(path, path + ".moved");
        ASSERT_EQ(shell(writeCommand("k", std::to_string(++value))), 0);
        std::this_thread::sleep_for(1ms); // past the time a look at the counter is shared
        EXPECT_EQ(store->object("k"), Value(value));
        std::filesystem::remove_all(path + ".moved");
    }
}

// A writer stopped while it holds the lock (Ctrl-Z, a debugger, a freezer): reading and watching go on at once;
// a write waits a few seconds, then fails and changes nothing, also when the lock file was removed meanwhile.
TEST_F(OtherWriters, AStoppedLockHolderStopsNoReadNorWatchAndAWriteFailsAfterAFewSecondsChangingNothing) {
    ASSERT_EQ(shell(writeCommand("k", "1")), 0);
    const std::vector<std::uint8_t> before = readFile(fileOf(suite));
    // As a writer holds it: the folder's flock, then the lock file's. In a session of its own, so that one
    // signal ends the holder and what it started.
    vx::test::ChildProcess holder({"/usr/bin/setsid", "/usr/bin/flock", preferences(), "/usr/bin/flock", lockFile(),
                                   "/bin/sh", "-c", "echo $$; kill -STOP $$"});
    struct EndSession {
        pid_t leader;
        ~EndSession() { ::kill(-leader, SIGKILL); }
    } endSession{holder.pid()};
    const std::optional<std::string> stoppedShell = holder.readLine();
    ASSERT_TRUE(stoppedShell);
    for (int wait = 0; wait < 1000 && !stopped(std::stoi(*stoppedShell)); ++wait) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(stopped(std::stoi(*stoppedShell)));

    const Ran read = run(toolArguments({"read", "k"}), 10s);
    EXPECT_EQ(read.status, 0);
    EXPECT_EQ(read.lines, std::vector<std::string>{"1"});
    {
        vx::test::ChildProcess watcher(toolArguments({"watch", "k", "1"}));
        EXPECT_TRUE(watcher.waitForLine("watching", 10s));
    }

    ASSERT_EQ(::unlink(lockFile().c_str()), 0); // a new lock file lets nobody in beside the holder
    const Ran write = run(toolArguments({"write", "k", "2"}), 30s);
    EXPECT_EQ(write.status, 74);
    const std::vector<std::string> said = storeLines(write.lines);
    ASSERT_EQ(said.size(), 1u) << joined(write.lines);
    EXPECT_NE(said[0].find("held by another process for 5 s"), std::string::npos) << said[0];
    EXPECT_EQ(readFile(fileOf(suite)), before);

    // In one process: while one thread's write waits, another thread reads (and, the counter gone with the
    // lock file, reads the file); the write then fails.
    const auto store = FileUserDefaults::open(suite);
    testing::internal::CaptureStderr();
    std::atomic<bool> writeEnded{false};
    bool written = true;
    std::thread writer([&] {
        written = store->transact([](vx::defaults::Transaction& transaction) { transaction.set("k", Value(3)); });
        writeEnded = true;
    });
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(store->dictionaryRepresentation(), (Dictionary{{"k", 1}}));
    EXPECT_FALSE(writeEnded.load()) << "the read waited for the write";
    writer.join();
    EXPECT_EQ(lineCount(testing::internal::GetCapturedStderr()), 1u);
    EXPECT_FALSE(written);
    EXPECT_EQ(readFile(fileOf(suite)), before);
    EXPECT_EQ(listing(), std::vector<std::string>{suite + ".plist"});

    ::kill(-holder.pid(), SIGKILL);
    holder.wait();
    ASSERT_EQ(shell(writeCommand("k", "4")), 0);
    EXPECT_EQ(fileContents(), (Dictionary{{"k", 4}}));
}

TEST_F(OtherWriters, ReadingAndWatchingCreateNothing) {
    EXPECT_EQ(run(toolArguments({"read", "k"})).status, 1);
    EXPECT_EQ(run(toolArguments({"watch", "k", "0"})).lines, std::vector<std::string>{"watching"});
    {
        const auto store = FileUserDefaults::open(suite);
        Told told(*store, "k");
        EXPECT_EQ(store->object("k"), std::nullopt);
        EXPECT_TRUE(store->dictionaryRepresentation().empty());
        EXPECT_FALSE(std::filesystem::exists(preferences()));
        // The watch sees the folder made and the suite written.
        ASSERT_EQ(shell(writeCommand("k", "1")), 0);
        EXPECT_EQ(told.waitFor(1, 5000ms), (std::vector<std::optional<Value>>{Value(1)}));
    }
    std::filesystem::remove_all(preferences());
    // A suite another program wrote, without a lock file.
    writeFile(fileOf(suite), vx::plist::writeBinary(Value(Dictionary{{"k", 2}})));
    EXPECT_EQ(run(toolArguments({"read", "k"})).lines, std::vector<std::string>{"2"});
    EXPECT_EQ(run(toolArguments({"watch", "k", "0"})).lines, std::vector<std::string>{"watching"});
    {
        const auto store = FileUserDefaults::open(suite);
        Told told(*store, "k");
        EXPECT_EQ(store->object("k"), Value(2));
    }
    EXPECT_EQ(everything(preferences()), std::vector<std::string>{suite + ".plist"});
}

// The lock file made a hard link to a file of the user's: writes are refused, one line each, and that file
// stays as it is.
TEST_F(OtherWriters, ALockFileWithMoreThanOneNameIsRefused) {
    ASSERT_EQ(shell(writeCommand("k", "1")), 0);
    const std::vector<std::uint8_t> before = readFile(fileOf(suite));
    const std::string notes = configHome() + "/notes";
    vx::test::writeText(notes, "export PATH=$HOME/bin:$PATH\n");
    ASSERT_EQ(::unlink(lockFile().c_str()), 0);
    ASSERT_EQ(::link(notes.c_str(), lockFile().c_str()), 0);

    const Ran write = run(toolArguments({"write", "k", "2"}));
    EXPECT_EQ(write.status, 74);
    const std::vector<std::string> said = storeLines(write.lines);
    ASSERT_EQ(said.size(), 1u) << joined(write.lines);
    EXPECT_NE(said[0].find("has 2 names"), std::string::npos) << said[0];
    const auto store = FileUserDefaults::open(suite);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(store->transact([](vx::defaults::Transaction& transaction) { transaction.set("k", Value(3)); }));
    EXPECT_EQ(lineCount(testing::internal::GetCapturedStderr()), 1u);
    EXPECT_EQ(vx::test::readText(notes), "export PATH=$HOME/bin:$PATH\n");
    EXPECT_EQ(readFile(fileOf(suite)), before);
    EXPECT_EQ(run(toolArguments({"read", "k"})).lines, std::vector<std::string>{"1"});
}

// Another program removes the lock file again and again while two processes write: each key written is kept.
TEST_F(OtherWriters, ALockFileRemovedAgainAndAgainLetsNoWriterInBesideAnother) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "hundreds of ThreadSanitizer processes";
#endif
    ASSERT_EQ(shell(writeCommand("seed", "0")), 0);
    vx::test::ChildProcess remover({"/bin/sh", "-c", "while :; do rm -f '" + lockFile() + "'; done"});
    const std::pair<int, int> statuses = twoWritersOfKeysOfTheirOwn(30);
    remover.stop();
    EXPECT_EQ(statuses, std::make_pair(0, 0));
    EXPECT_EQ(fileContents().size(), 61u);
}

// A reader that follows a lock file replaced again and again keeps no descriptor of the old ones: with a few
// descriptors in all it sees every change.
TEST_F(OtherWriters, AReaderFollowsALockFileReplacedManyTimesWithFewDescriptors) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' runtimes need descriptors of their own";
#endif
    const auto store = FileUserDefaults::open(suite);
    store->set("k", Value(0));
    vx::test::ChildProcess watcher({"/bin/sh", "-c", "ulimit -n 20 && exec \"$0\" \"$@\"", tool, suite, "watch", "k", "40"},
                                   {}, vx::test::ChildProcess::StandardError::withStandardOutput);
    ASSERT_TRUE(watcher.waitForLine("watching"));
    for (int round = 1; round <= 40; ++round) {
        SCOPED_TRACE(round);
        writeFile(lockFile() + ".new", {});
        std::filesystem::rename(lockFile() + ".new", lockFile());
        store->set("k", Value(round));
        ASSERT_EQ(watcher.readLine(), std::to_string(round));
    }
    const std::optional<int> status = watcher.wait();
    ASSERT_TRUE(status && WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
}

// Another program rewrites the suite in place, and this process writes while the file is half written: the
// write waits for the whole file and keeps it, and nothing is set aside.
TEST_F(OtherWriters, AWriteDuringAnotherProgramsRewriteInPlaceKeepsWhatThatProgramWrites) {
    const auto store = FileUserDefaults::open(suite);
    Dictionary theirs;
    for (int i = 0; i < 20; ++i) {
        store->set("key" + std::to_string(i), Value(i));
        theirs.set("key" + std::to_string(i), Value(100 + i));
    }
    const std::vector<std::uint8_t> rewritten = vx::plist::writeBinary(theirs);
    const std::size_t half = rewritten.size() / 2;
    const int fd = ::open(fileOf(suite).c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, rewritten.data(), half), static_cast<ssize_t>(half));
    // The rest once this process has read the half: when it closes the file.
    const int inotify = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(inotify, 0);
    ASSERT_GE(::inotify_add_watch(inotify, fileOf(suite).c_str(), IN_CLOSE_NOWRITE), 0);
    std::thread rest([&] {
        alignas(inotify_event) char event[sizeof(inotify_event) + NAME_MAX + 1];
        static_cast<void>(::read(inotify, event, sizeof event));
        static_cast<void>(::write(fd, rewritten.data() + half, rewritten.size() - half));
        ::close(fd);
    });
    testing::internal::CaptureStderr();
    store->set("mine", Value(1));
    const std::string said = testing::internal::GetCapturedStderr();
    rest.join();
    ::close(inotify);
    EXPECT_EQ(said, "");
    theirs.set("mine", Value(1));
    EXPECT_EQ(fileContents(), theirs);
    EXPECT_EQ(listing(), std::vector<std::string>{suite + ".plist"});
}

// With no inotify watch or no inotify instance to be had, a watch looks at the suite every second instead, and
// says so once.
TEST_F(OtherWriters, WithoutInotifyAWatchPollsAndSaysSo) {
    if (shell("unshare -U -r true 2>/dev/null") != 0) {
        GTEST_SKIP() << "no user namespace can be made here (unshare -U -r)";
    }
    const std::vector<std::pair<std::string, std::string>> limits = {
        {"max_inotify_watches", "cannot watch " + preferences() + " (No space left on device)"},
        {"max_inotify_instances", "cannot watch the preferences directory (Too many open files)"},
    };
    const auto store = FileUserDefaults::open(suite);
    int value = 0;
    store->set("k", Value(value));
    for (const auto& [limit, said] : limits) {
        SCOPED_TRACE(limit);
        // The limit of a new user namespace alone; the machine's stays.
        vx::test::ChildProcess watcher({"/usr/bin/unshare", "-U", "-r", "/bin/sh", "-c",
                                        "echo 0 > /proc/sys/user/" + limit + " && exec \"$0\" \"$@\"", tool, suite,
                                        "watch", "k", "3"},
                                       {}, vx::test::ChildProcess::StandardError::withStandardOutput);
        std::vector<std::string> lines;
        while (std::optional<std::string> line = watcher.readLine()) {
            lines.push_back(*line);
            if (*line == "watching") {
                break;
            }
        }
        std::vector<std::string> told;
        for (int i = 0; i < 3; ++i) {
            store->set("k", Value(++value));
            std::optional<std::string> line = watcher.readLine();
            ASSERT_TRUE(line) << joined(lines);
            told.push_back(*line);
        }
        const std::optional<int> status = watcher.wait();
        ASSERT_TRUE(status && WIFEXITED(*status));
        EXPECT_EQ(WEXITSTATUS(*status), 0);
        EXPECT_EQ(lines, (std::vector<std::string>{
                             "defaults: " + said + "; changes by other processes are looked at every second", "watching"}));
        EXPECT_EQ(told, (std::vector<std::string>{std::to_string(value - 2), std::to_string(value - 1), std::to_string(value)}));
    }
}
