// One suite file used by several processes at once; the other process is the vx-defaults tool (or Python).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "DefaultsFixture.hpp"
#include "defaults/FileUserDefaults.hpp"
#include "plist/BinaryReader.hpp"
#include "plist/BinaryWriter.hpp"
#include "support/xvfb/ChildProcess.hpp"

using vx::defaults::FileUserDefaults;
using vx::defaults::Observation;
using vx::plist::Dictionary;
using vx::plist::Value;
using namespace std::chrono_literals;

namespace {

const std::string tool = VX_DEFAULTS_TOOL;

// Runs a shell script to its end; its exit status (-1 when it did not end in time).
int shell(const std::string& script, std::chrono::milliseconds timeout = 60s) {
    vx::test::ChildProcess child({"/bin/sh", "-c", script});
    while (child.readLine(timeout)) {
    }
    const std::optional<int> status = child.wait(timeout);
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

// Whether a process of the process group `group` still lives (a zombie has closed its files).
bool groupLives(pid_t group) {
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(it->path() / "stat");
        std::string stat;
        std::getline(in, stat);
        // "pid (name) state parent group ...", where the name may hold anything.
        const auto nameEnd = stat.rfind(')');
        if (nameEnd == std::string::npos) continue;
        std::istringstream fields(stat.substr(nameEnd + 1));
        char state = 0;
        pid_t parent = 0;
        pid_t itsGroup = 0;
        if (fields >> state >> parent >> itsGroup && itsGroup == group && state != 'Z' && state != 'X') return true;
    }
    return false;
}

// The values an observer was told, in order, with a wait for the next ones.
class Told {
public:
    explicit Told(vx::defaults::UserDefaults& store, const std::string& key)
        : observation_(store.observe(key, [this](const std::optional<Value>& value) {
              std::lock_guard lock(mutex_);
              values_.push_back(value);
              threads_.push_back(std::this_thread::get_id());
              changed_.notify_all();
          })) {}

    // Waits up to `timeout` for `count` values in all; gives the values told so far.
    std::vector<std::optional<Value>> waitFor(std::size_t count, std::chrono::milliseconds timeout = 1000ms) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, timeout, [&] { return values_.size() >= count; });
        return values_;
    }
    std::vector<std::thread::id> threads() {
        std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::optional<Value>> values_;
    std::vector<std::thread::id> threads_;
    Observation observation_;
};

} // namespace

class SharedSuite : public DefaultsFixture {
protected:
    std::string writeCommand(const std::string& key, const std::string& json) const {
        // In double quotes, so that the loops' $i is expanded.
        std::string quoted;
        for (const char c : json) {
            quoted += c == '"' ? "\\\"" : std::string(1, c);
        }
        return "'" + tool + "' " + suite + " write " + key + " \"" + quoted + "\"";
    }
    Dictionary fileContents() const { return *vx::plist::readBinary(readFile(fileOf(suite))).ifDictionary(); }

    const std::string suite = "vx.shared";
};

// Hundreds of writer processes: under ThreadSanitizer they take minutes, and the default and AddressSanitizer
// runs cover them.
class SharedSuiteManyProcesses : public SharedSuite {
protected:
    void SetUp() override {
#if defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << "hundreds of ThreadSanitizer processes";
#endif
    }
};

TEST_F(SharedSuite, AReadSeesAnotherProcessWriteAtOnce) {
    const auto store = FileUserDefaults::open(suite);
    store->set("mine", Value(1));
    EXPECT_EQ(store->object("k"), std::nullopt);
    ASSERT_EQ(shell(writeCommand("k", "\"theirs\"")), 0);
    EXPECT_EQ(store->object("k"), Value("theirs")) << "no watch is needed: the counter moved";
    EXPECT_EQ(store->object("mine"), Value(1));
    ASSERT_EQ(shell("'" + tool + "' " + suite + " delete mine"), 0);
    EXPECT_EQ(store->object("mine"), std::nullopt);
    EXPECT_EQ(store->dictionaryRepresentation(), (Dictionary{{"k", "theirs"}}));
}

TEST_F(SharedSuiteManyProcesses, TwoProcessesWritingDistinctKeysKeepAll) {
    const auto loop = [&](const std::string& prefix) {
        return "i=0; while [ $i -lt 200 ]; do i=$((i+1)); " + writeCommand(prefix + "$i", "$i") + " || exit 1; done";
    };
    int statusA = -1;
    std::thread a([&] { statusA = shell(loop("a")); });
    const int statusB = shell(loop("b"));
    a.join();
    ASSERT_EQ(statusA, 0);
    ASSERT_EQ(statusB, 0);
    const Dictionary contents = fileContents();
    EXPECT_EQ(contents.size(), 400u);
    EXPECT_EQ(contents.find("a200") != nullptr ? *contents.find("a200") : Value(false), Value(200));
    EXPECT_EQ(FileUserDefaults::open(suite)->dictionaryRepresentation().size(), 400u);
}

TEST_F(SharedSuiteManyProcesses, FourProcessesWritingOneKeyEndWithOneOfTheirValuesAndTheFileAlwaysParses) {
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::atomic<int> unreadable{0};
    std::thread reader([&] {
        while (!done) {
            std::error_code missing;
            if (!std::filesystem::exists(fileOf(suite), missing)) {
                continue;
            }
            try {
                if (vx::plist::readBinary(readFile(fileOf(suite))).ifDictionary() == nullptr) {
                    ++unreadable;
                }
            } catch (const vx::plist::ParseError&) {
                ++unreadable;
            }
            ++reads;
        }
    });
    std::vector<std::thread> writers;
    std::vector<int> statuses(4, -1);
    for (int w = 0; w < 4; ++w) {
        writers.emplace_back([&, w] {
            statuses[w] = shell("i=0; while [ $i -lt 100 ]; do i=$((i+1)); " +
                                writeCommand("same", "\"w" + std::to_string(w) + "-$i\"") + " || exit 1; done");
        });
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    done = true;
    reader.join();
    EXPECT_EQ(statuses, std::vector<int>(4, 0));
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(unreadable.load(), 0);
    const Dictionary contents = fileContents();
    ASSERT_EQ(contents.size(), 1u);
    const std::string* last = contents.find("same")->ifString();
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(*last == "w0-100" || *last == "w1-100" || *last == "w2-100" || *last == "w3-100") << *last;
}

TEST_F(SharedSuiteManyProcesses, AWriterKilledAtAnyMomentLeavesNoTornFileNorAHeldLock) {
    ASSERT_EQ(shell(writeCommand("seed", "true")), 0);
    std::mt19937 random(20261216);
    std::uniform_int_distribution<int> delay(0, 25);
    for (int kill = 0; kill < 50; ++kill) {
        SCOPED_TRACE(kill);
        // Its own session, so that one signal ends the loop and the write it is in.
        vx::test::ChildProcess child({"/usr/bin/setsid", "/bin/sh", "-c",
                                      "i=" + std::to_string(kill * 1000) + "; while :; do i=$((i+1)); " +
                                          writeCommand("k", "$i") + "; done"});
        for (int wait = 0; wait < 2000 && ::getpgid(child.pid()) != child.pid(); ++wait) {
            std::this_thread::sleep_for(1ms);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(delay(random)));
        ASSERT_EQ(::kill(-child.pid(), SIGKILL), 0);
        child.wait();
        const Value top = vx::plist::readBinary(readFile(fileOf(suite)));
        ASSERT_NE(top.ifDictionary(), nullptr);
        EXPECT_NE(top.ifDictionary()->find("seed"), nullptr);
        // The lock dies with its holder. A killed writer ends only once it gets a CPU, so while the
        // lock is held, wait for every killed process to be gone (however loaded the machine); then
        // the lock must be free.
        const int lock = ::open((fileOf(suite) + ".lock").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(lock, 0);
        bool free = ::flock(lock, LOCK_EX | LOCK_NB) == 0;
        if (!free) {
            const auto deadline = std::chrono::steady_clock::now() + 10s;
            while (groupLives(child.pid()) && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(2ms);
            }
            EXPECT_FALSE(groupLives(child.pid())) << "the killed writers did not end";
            free = ::flock(lock, LOCK_EX | LOCK_NB) == 0;
        }
        ::close(lock);
        ASSERT_TRUE(free) << "the lock outlived its holder";
    }
    // A temporary file left behind is never loaded, even one that looks like a suite, and the next writer
    // removes every one the killed writers left.
    writeFile(fileOf(suite) + ".Zz9Zz9", vx::plist::writeBinary(Value(Dictionary{{"stray", true}})));
    const auto store = FileUserDefaults::open(suite);
    EXPECT_EQ(store->object("stray"), std::nullopt);
    EXPECT_EQ(store->object("seed"), Value(true));
    store->set("after", Value(1));
    EXPECT_EQ(fileContents().find("stray"), nullptr);
    EXPECT_EQ(listing(), std::vector<std::string>{suite + ".plist"});
}

TEST_F(SharedSuite, ObserversAreToldOnceOfOtherWritersOnTheWatcherThread) {
    const auto store = FileUserDefaults::open(suite);
    store->registerDefaults(Dictionary{{"gone", "default"}});
    Told k(*store, "k");
    Told gone(*store, "gone");

    ASSERT_EQ(shell(writeCommand("k", "1")), 0);
    EXPECT_EQ(k.waitFor(1), (std::vector<std::optional<Value>>{Value(1)}));
    EXPECT_NE(k.threads().at(0), std::this_thread::get_id());

    // Another program replaces the file as Python's plistlib does: a temporary file renamed into place.
    ASSERT_EQ(shell("'" VX_PYTHON "' -c \"import plistlib, os; p='" + fileOf(suite) +
                    "'; d=plistlib.load(open(p,'rb')); d['k']=2; d['gone']='here'; "
                    "open(p+'.new','wb').write(plistlib.dumps(d, fmt=plistlib.FMT_BINARY)); os.rename(p+'.new', p)\""),
              0);
    EXPECT_EQ(k.waitFor(2), (std::vector<std::optional<Value>>{Value(1), Value(2)}));
    EXPECT_EQ(gone.waitFor(1), (std::vector<std::optional<Value>>{Value("here")}));

    // Written in place, in two halves: judged only once it is closed, and never kept aside.
    const std::vector<std::uint8_t> next = vx::plist::writeBinary(Value(Dictionary{{"k", 3}, {"gone", "here"}}));
    std::string hex;
    for (const std::uint8_t byte : next) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", byte);
        hex += two;
    }
    ASSERT_EQ(shell("'" VX_PYTHON "' -c \"import time; b=bytes.fromhex('" + hex + "'); f=open('" + fileOf(suite) +
                    "','r+b'); f.truncate(0); f.write(b[:len(b)//2]); f.flush(); time.sleep(0.2); "
                    "f.write(b[len(b)//2:]); f.close()\""),
              0);
    EXPECT_EQ(k.waitFor(3).back(), Value(3));
    EXPECT_EQ(listing(), std::vector<std::string>{suite + ".plist"});

    // Removing the file removes every key.
    std::filesystem::remove(fileOf(suite));
    EXPECT_EQ(k.waitFor(4).back(), std::nullopt);
    EXPECT_EQ(gone.waitFor(2), (std::vector<std::optional<Value>>{Value("here"), Value("default")}));

    // This process's own write is told once, on the writing thread, and not again by the watch.
    store->set("k", Value(5));
    std::this_thread::sleep_for(300ms);
    const std::vector<std::optional<Value>> all = k.waitFor(6, 0ms);
    EXPECT_EQ(all.size(), 5u);
    EXPECT_EQ(all.back(), Value(5));
    EXPECT_EQ(k.threads().back(), std::this_thread::get_id());
    EXPECT_EQ(gone.waitFor(3, 0ms).size(), 2u);
}

TEST_F(SharedSuite, AChangeSeenFirstByAReadIsToldOnce) {
    const auto store = FileUserDefaults::open(suite);
    Told k(*store, "k");
    ASSERT_EQ(shell(writeCommand("k", "7")), 0);
    EXPECT_EQ(store->object("k"), Value(7)); // often before the watch sees the rename
    EXPECT_EQ(k.waitFor(1), (std::vector<std::optional<Value>>{Value(7)}));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(k.waitFor(2, 0ms).size(), 1u);
}

TEST_F(SharedSuite, AWriteMergesWithAnotherProcessAndCarriesItsOwnFailedWrites) {
    const auto store = FileUserDefaults::open(suite);
    store->set("mine", Value(1));
    ASSERT_EQ(::chmod(preferences().c_str(), 0500), 0);
    {
        WithoutPermissionOverrides asAUser;
        testing::internal::CaptureStderr();
        store->set("failed", Value(2));
        testing::internal::GetCapturedStderr();
    }
    ASSERT_EQ(::chmod(preferences().c_str(), 0700), 0);
    ASSERT_EQ(shell(writeCommand("theirs", "3") + " && " + writeCommand("mine", "4")), 0);
    store->set("last", Value(5));
    EXPECT_EQ(fileContents(), (Dictionary{{"mine", 4}, {"theirs", 3}, {"failed", 2}, {"last", 5}}));
    EXPECT_EQ(store->dictionaryRepresentation(), fileContents());
}

TEST_F(SharedSuite, ACorruptFileFoundByManyProcessesAtOnceIsKeptAsideOnce) {
    writeFile(fileOf(suite), {'j', 'u', 'n', 'k'});
    std::string script;
    for (int i = 0; i < 4; ++i) {
        script += writeCommand("k" + std::to_string(i), std::to_string(i)) + " 2>/dev/null & ";
    }
    ASSERT_EQ(shell(script + "wait"), 0);
    EXPECT_EQ(fileContents().size(), 4u) << "no process kept aside a file another had just written";
    const std::vector<std::string> names = listing();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(readFile(preferences() + "/" + names[1]), (std::vector<std::uint8_t>{'j', 'u', 'n', 'k'}));
}

TEST_F(SharedSuiteManyProcesses, WritesExcludeEachOtherWhenTheLockFileWasReplacedUnderAHolder) {
    FileUserDefaults::open(suite)->set("seed", Value(0));
    const std::string lockPath = fileOf(suite) + ".lock";
    const int held = ::open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    writeFile(lockPath + ".new", {});
    std::filesystem::rename(lockPath + ".new", lockPath);

    const auto loop = [&](const std::string& prefix) {
        return "i=0; while [ $i -lt 40 ]; do i=$((i+1)); " + writeCommand(prefix + "$i", "$i") + " || exit 1; done";
    };
    int statusA = -1;
    std::thread a([&] { statusA = shell(loop("a"), 30s); });
    const int statusB = shell(loop("b"), 30s);
    a.join();
    ::close(held);
    EXPECT_EQ(statusA, 0);
    EXPECT_EQ(statusB, 0);
    EXPECT_EQ(fileContents().size(), 81u);
}

TEST_F(SharedSuite, WithoutInotifyTheToolStillWorksAndSaysSo) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' runtimes need descriptors of their own";
#endif
    // Only the standard descriptors, and room for four more: the lock file and the watcher's run loop get
    // theirs, inotify none.
    vx::test::ChildProcess child(
        {VX_PYTHON, "-c",
         "import resource, subprocess, sys\n"
         "limit = lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (7, 7))\n"
         "sys.exit(subprocess.run(sys.argv[1:], preexec_fn=limit, close_fds=True, stderr=subprocess.STDOUT).returncode)\n",
         tool, suite, "watch", "k", "0"});
    std::vector<std::string> lines;
    while (std::optional<std::string> line = child.readLine()) {
        lines.push_back(*line);
    }
    const std::optional<int> status = child.wait();
    ASSERT_TRUE(status && WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("changes by other processes are seen on read only"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], "watching");
}

TEST_F(SharedSuite, TheToolWatchesAKey) {
    vx::test::ChildProcess watcher({tool, suite, "watch", "k", "3"});
    ASSERT_TRUE(watcher.waitForLine("watching"));
    const auto store = FileUserDefaults::open(suite);
    store->set("k", Value("a"));
    EXPECT_EQ(watcher.readLine(), "\"a\"");
    store->set("other", Value(1));
    store->set("k", Value(vx::plist::Array{1, true}));
    EXPECT_EQ(watcher.readLine(), "[1,true]");
    store->remove("k");
    EXPECT_EQ(watcher.readLine(), "null");
    const std::optional<int> status = watcher.wait();
    ASSERT_TRUE(status && WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
}

TEST_F(SharedSuite, TheToolRefusesAKeyThatIsNotUtf8AsAUsageErrorAndLaterWritesLand) {
    EXPECT_EQ(shell("'" + tool + "' " + suite + " write \"$(printf 'bad\\377')\" 1 2>/dev/null"), 64);
    ASSERT_EQ(shell(writeCommand("good", "1")), 0);
    EXPECT_EQ(fileContents(), (Dictionary{{"good", 1}}));
}

TEST_F(SharedSuite, ALockFileCutShortIsAChangeNotACrash) {
    vx::test::ChildProcess watcher({tool, suite, "watch", "k", "1"});
    ASSERT_TRUE(watcher.waitForLine("watching"));
    const auto store = FileUserDefaults::open(suite);
    store->set("seed", Value(1));
    EXPECT_EQ(store->object("k"), std::nullopt);

    ASSERT_EQ(shell(": > '" + fileOf(suite) + ".lock'"), 0);
    EXPECT_EQ(store->object("k"), std::nullopt);
    ASSERT_EQ(shell(writeCommand("k", "2")), 0);
    EXPECT_EQ(store->object("k"), Value(2));
    EXPECT_EQ(watcher.readLine(), "2");
    const std::optional<int> status = watcher.wait();
    ASSERT_TRUE(status && WIFEXITED(*status)) << "ended by a signal";
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    store->set("after", Value(3));
    EXPECT_EQ(fileContents(), (Dictionary{{"seed", 1}, {"k", 2}, {"after", 3}}));
}

TEST_F(SharedSuite, AReaderFollowsALockFileRemovedOrReplaced) {
    const std::string lock = fileOf(suite) + ".lock";
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"removed", "rm '" + lock + "'"},
        {"replaced", ": > '" + lock + ".new' && mv '" + lock + ".new' '" + lock + "'"},
        {"removed again", "rm '" + lock + "'"},
    };
    ASSERT_EQ(shell(writeCommand("k", "0")), 0);
    const auto reader = FileUserDefaults::open(suite);
    EXPECT_EQ(reader->object("k"), Value(0));
    int value = 0;
    for (const auto& [name, change] : cases) {
        SCOPED_TRACE(name);
        ASSERT_EQ(shell(change), 0);
        ASSERT_EQ(shell(writeCommand("k", std::to_string(++value))), 0);
        EXPECT_EQ(reader->object("k"), Value(value)) << "this process only reads";
        ASSERT_EQ(shell(writeCommand("k", std::to_string(++value))), 0);
        EXPECT_EQ(reader->object("k"), Value(value));
    }
}

// Reads share one look at the change counter for a moment; a thread reading all the time must still not
// hide a write that another process has finished from the next read.
TEST_F(SharedSuite, AWriteAnotherProcessFinishedIsReadAtOnceWhileAnotherThreadReadsWithoutPause) {
    ASSERT_EQ(shell(writeCommand("k", "0")), 0);
    const auto reader = FileUserDefaults::open(suite);
    std::atomic<bool> stop{false};
    std::thread busy([&] {
        while (!stop.load()) {
            static_cast<void>(reader->object("k"));
        }
    });
    for (int value = 1; value <= 5; ++value) {
        ASSERT_EQ(shell(writeCommand("k", std::to_string(value))), 0);
        EXPECT_EQ(reader->object("k"), Value(value));
    }
    stop = true;
    busy.join();
}

TEST_F(SharedSuite, AWatchFollowsThePreferencesFolderRemovedAndMadeAgain) {
    const auto store = FileUserDefaults::open(suite);
    store->set("k", Value(1));
    Told k(*store, "k");
    for (int round = 2; round <= 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(shell("rm -rf '" + preferences() + "'"), 0);
        EXPECT_EQ(k.waitFor(static_cast<std::size_t>(2 * round - 3)).back(), std::nullopt);
        ASSERT_EQ(shell("mkdir -m 700 '" + preferences() + "' && " + writeCommand("k", std::to_string(round))), 0);
        const std::vector<std::optional<Value>> told = k.waitFor(static_cast<std::size_t>(2 * round - 2), 1000ms);
        ASSERT_EQ(told.size(), static_cast<std::size_t>(2 * round - 2));
        EXPECT_EQ(told.back(), Value(round));
        EXPECT_EQ(store->object("k"), Value(round));
    }
}
