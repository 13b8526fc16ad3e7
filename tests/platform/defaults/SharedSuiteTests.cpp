// One suite file used by several processes at once; the other process is the vx-defaults tool (or Python).

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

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

#include "SharedSuite.hpp"
#include "defaults/FileUserDefaults.hpp"
#include "plist/BinaryReader.hpp"
#include "plist/BinaryWriter.hpp"
#include "support/xvfb/ChildProcess.hpp"

using vx::defaults::FileUserDefaults;
using vx::defaults::Observation;
using vx::plist::Dictionary;
using vx::plist::Value;
using namespace std::chrono_literals;

// The tool's write of k shows up on the very next read, and the tool kept this store's earlier
// "mine". So it merged into the file rather than replacing it. Its delete of "mine" is seen at
// once too, which leaves k as the only key.
TEST_F(SharedSuite, AReadSeesAnotherProcessWriteAtOnce) {
    const auto store = FileUserDefaults::open(suite);
    store->set("mine", Value(1));
    // k must be absent first, so the later read proves that the store reloaded rather than
    // returned a value it already had.
    EXPECT_EQ(store->object("k"), std::nullopt);
    ASSERT_EQ(shell(writeCommand("k", "\"theirs\"")), 0);
    EXPECT_EQ(store->object("k"), Value("theirs")) << "no watch is needed: the counter moved";
    EXPECT_EQ(store->object("mine"), Value(1));
    ASSERT_EQ(shell("'" + tool + "' " + suite + " delete mine"), 0);
    EXPECT_EQ(store->object("mine"), std::nullopt);
    EXPECT_EQ(store->dictionaryRepresentation(), (Dictionary{{"k", "theirs"}}));
}

// Each of the two writer processes sets 200 keys that only it uses, so 2 × 200 = 400 keys must
// survive. If one process read the file, the other wrote it, and the first then wrote back its own
// copy, keys would be lost.
TEST_F(SharedSuiteManyProcesses, TwoProcessesWritingDistinctKeysKeepAll) {
    ASSERT_EQ(twoWritersOfKeysOfTheirOwn(200), std::make_pair(0, 0));
    const Dictionary contents = fileContents();
    EXPECT_EQ(contents.size(), 400u);
    // find returns a pointer, so a missing "a200" turns into false and fails the comparison
    // instead of being dereferenced.
    EXPECT_EQ(contents.find("a200") != nullptr ? *contents.find("a200") : Value(false), Value(200));
    // A store opened afresh must load the same 400 keys from disk.
    EXPECT_EQ(FileUserDefaults::open(suite)->dictionaryRepresentation().size(), 400u);
}

// Four shell loops each write "same" 100 times while a thread parses the raw file as fast as it
// can. Every read must give a dictionary, so no writer ever shows a half-written file. Each loop's
// last value is its hundredth.
TEST_F(SharedSuiteManyProcesses, FourProcessesWritingOneKeyEndWithOneOfTheirValuesAndTheFileAlwaysParses) {
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::atomic<int> unreadable{0};
    // Before the first write the file may not exist yet; that case is skipped rather than counted.
    // A parse error and a top value that is not a dictionary both count as unreadable.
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
        // Each thread writes only its own slot w, so statuses needs no lock. The loop counts i
        // from 1 to 100, and "|| exit 1" makes any failed write the loop's exit status.
        writers.emplace_back([&, w] {
            statuses[w] = shell("i=0; while [ $i -lt 100 ]; do i=$((i+1)); " +
                                writeCommand("same", "\"w" + std::to_string(w) + "-$i\"") + " || exit 1; done");
        });
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    // done is set only after every writer has joined, so the reader samples for the whole run.
    // reads > 0 rules out a pass that came from never reading at all.
    done = true;
    reader.join();
    EXPECT_EQ(statuses, std::vector<int>(4, 0));
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(unreadable.load(), 0);
    const Dictionary contents = fileContents();
    ASSERT_EQ(contents.size(), 1u);
    const std::string* last = contents.find("same")->ifString();
    ASSERT_NE(last, nullptr);
    // Only hundredth values may be final; an earlier value here would mean a later write of that
    // loop was lost.
    EXPECT_TRUE(*last == "w0-100" || *last == "w1-100" || *last == "w2-100" || *last == "w3-100") << *last;
}

// The seed is written first, so each of the 50 killed writers had a key to keep. Each round kills
// a looping writer after a random pause. The file must then parse and still hold "seed", and the
// lock must become free.
TEST_F(SharedSuiteManyProcesses, AWriterKilledAtAnyMomentLeavesNoTornFileNorAHeldLock) {
    ASSERT_EQ(shell(writeCommand("seed", "true")), 0);
    // A fixed seed gives the same pauses on every run, so a failing round can be run again.
    std::mt19937 random(20261216);
    std::uniform_int_distribution<int> delay(0, 25);
    for (int kill = 0; kill < 50; ++kill) {
        SCOPED_TRACE(kill);
        // Its own session, so that one signal ends the loop and the write it is in.
        vx::test::ChildProcess child({"/usr/bin/setsid", "/bin/sh", "-c",
                                      "i=" + std::to_string(kill * 1000) + "; while :; do i=$((i+1)); " +
                                          writeCommand("k", "$i") + "; done"});
        // setsid makes the child leader of its own group only once it runs. The loop waits up to
        // 2000 × 1 ms for getpgid(pid) == pid, so that kill(-pid) below finds the group.
        for (int wait = 0; wait < 2000 && ::getpgid(child.pid()) != child.pid(); ++wait) {
            std::this_thread::sleep_for(1ms);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(delay(random)));
        // A negative pid sends SIGKILL to the whole group: the shell loop and whatever tool write
        // it is inside.
        ASSERT_EQ(::kill(-child.pid(), SIGKILL), 0);
        child.wait();
        // The bytes are parsed directly rather than through a store, so no recovery in the store
        // can hide a torn file. readBinary throws on damage, which fails the test.
        const Value top = vx::plist::readBinary(readFile(fileOf(suite)));
        ASSERT_NE(top.ifDictionary(), nullptr);
        EXPECT_NE(top.ifDictionary()->find("seed"), nullptr);
        // The lock dies with its holder. A killed writer ends only once it gets a CPU, so while the
        // lock is held, wait for every killed process to be gone (however loaded the machine); then
        // the lock must be free.
        const int lock = ::open((fileOf(suite) + ".lock").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(lock, 0);
        // This is a non-blocking try; if it succeeds, the killed writers have already let the lock
        // go.
        bool free = ::flock(lock, LOCK_EX | LOCK_NB) == 0;
        if (!free) {
            const auto deadline = std::chrono::steady_clock::now() + 10s;
            // The loop polls every 2 ms for at most 10 s, stopping once no process of the killed
            // group is left.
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
    writeFile(preferences() + "/." + suite + ".plist.vx-write-Zz9Zz9", vx::plist::writeBinary(Value(Dictionary{{"stray", true}})));
    const auto store = FileUserDefaults::open(suite);
    EXPECT_EQ(store->object("stray"), std::nullopt);
    EXPECT_EQ(store->object("seed"), Value(true));
    // Only this write clears the leftovers. Afterwards the folder listing must show just the
    // suite's plist.
    store->set("after", Value(1));
    EXPECT_EQ(fileContents().find("stray"), nullptr);
    EXPECT_EQ(listing(), std::vector<std::string>{suite + ".plist"});
}

// k has no registered default and gone has "default". Each change made by another process must
// reach the observers exactly once, and on a thread other than the test's.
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
    // k's history grows to [1, 2]: the rename was told once, with no repeat of 1.
    EXPECT_EQ(k.waitFor(2), (std::vector<std::optional<Value>>{Value(1), Value(2)}));
    EXPECT_EQ(gone.waitFor(1), (std::vector<std::optional<Value>>{Value("here")}));

    // Written in place, in two halves: judged only once it is closed, and never kept aside.
    const std::vector<std::uint8_t> next = vx::plist::writeBinary(Value(Dictionary{{"k", 3}, {"gone", "here"}}));
    // The document is passed to Python as hex text so it can travel inside the shell command. Each
    // byte becomes two lowercase digits, so 40 bytes become 80 characters.
    std::string hex;
    for (const std::uint8_t byte : next) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", byte);
        hex += two;
    }
    // Python truncates the file, writes the first half, flushes, sleeps 0.2 s so the watch can see
    // the half-written file, and then writes the rest.
    ASSERT_EQ(shell("'" VX_PYTHON "' -c \"import time; b=bytes.fromhex('" + hex + "'); f=open('" + fileOf(suite) +
                    "','r+b'); f.truncate(0); f.write(b[:len(b)//2]); f.flush(); time.sleep(0.2); "
                    "f.write(b[len(b)//2:]); f.close()\""),
              0);
    EXPECT_EQ(k.waitFor(3).back(), Value(3));
    EXPECT_EQ(listing(), std::vector<std::string>{suite + ".plist"});

    // Removing the file removes every key.
    std::filesystem::remove(fileOf(suite));
    // Removing the file tells k nullopt, since k has no registered value. gone falls back to its
    // registered "default", not to absent.
    EXPECT_EQ(k.waitFor(4).back(), std::nullopt);
    EXPECT_EQ(gone.waitFor(2), (std::vector<std::optional<Value>>{Value("here"), Value("default")}));

    // This process's own write is told once, on the writing thread, and not again by the watch.
    store->set("k", Value(5));
    // The 300 ms gives the watch time to report this write a second time if it were going to.
    // waitFor(6, 0ms) then returns at once with what was told: 1, 2, 3, nullopt, 5, which is five
    // values.
    std::this_thread::sleep_for(300ms);
    const std::vector<std::optional<Value>> all = k.waitFor(6, 0ms);
    EXPECT_EQ(all.size(), 5u);
    EXPECT_EQ(all.back(), Value(5));
    EXPECT_EQ(k.threads().back(), std::this_thread::get_id());
    // gone did not change, so it keeps its two values.
    EXPECT_EQ(gone.waitFor(3, 0ms).size(), 2u);
}

// The read reloads the file before the watch reports the rename. The watch must then not tell the
// same change again: after 200 ms there is still one value.
TEST_F(SharedSuite, AChangeSeenFirstByAReadIsToldOnce) {
    const auto store = FileUserDefaults::open(suite);
    Told k(*store, "k");
    ASSERT_EQ(shell(writeCommand("k", "7")), 0);
    EXPECT_EQ(store->object("k"), Value(7)); // often before the watch sees the rename
    EXPECT_EQ(k.waitFor(1), (std::vector<std::optional<Value>>{Value(7)}));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(k.waitFor(2, 0ms).size(), 1u);
}

// The store writes mine=1, then the folder is made read-only (0500) so the write of "failed"
// fails; its stderr is captured to keep the output quiet. The tool then sets theirs=3 and mine=4.
// The next write of this store must carry "failed" along and keep the other process's newer mine=4
// over its own 1.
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

// The suite is replaced by four junk bytes, and four tool writes of different keys run at once
// with their stderr dropped. All four keys must land, and only one copy of the junk is set aside,
// listed second, with its bytes unchanged.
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

// The lock is held through an fd, then replaced by rename, so the held lock sits on a file that no
// longer has that name.
TEST_F(SharedSuiteManyProcesses, WritesExcludeEachOtherWhenTheLockFileWasReplacedUnderAHolder) {
    FileUserDefaults::open(suite)->set("seed", Value(0));
    const std::string lockPath = fileOf(suite) + ".lock";
    const int held = ::open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    writeFile(lockPath + ".new", {});
    std::filesystem::rename(lockPath + ".new", lockPath);

    // held is closed only after the writers finish, so they ran while the old lock was still held.
    // Two writers of 40 keys each plus "seed" give 81 keys.
    const std::pair<int, int> statuses = twoWritersOfKeysOfTheirOwn(40, std::chrono::seconds(30));
    ::close(held);
    EXPECT_EQ(statuses, std::make_pair(0, 0));
    EXPECT_EQ(fileContents().size(), 81u);
}

// The tool watches k for three changes and then exits with 0. The write to "other" prints nothing,
// and removing k prints "null".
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

// read without a key prints the whole suite as one object: empty before the first write, then every key.
TEST_F(SharedSuite, TheToolReadsTheWholeSuite) {
    // The helper runs the tool's read command, takes its first line ("" if there is none), and
    // checks that it exits with 0.
    const auto wholeSuite = [&] {
        vx::test::ChildProcess reader({tool, suite, "read"});
        const std::string line = reader.readLine().value_or("");
        const std::optional<int> status = reader.wait();
        EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
        return line;
    };
    EXPECT_EQ(wholeSuite(), "{}");
    const auto store = FileUserDefaults::open(suite);
    store->set("b", Value(vx::plist::Array{1, true}));
    store->set("a", Value("text"));
    const nlohmann::json read = nlohmann::json::parse(wholeSuite());
    // The two sides are compared as parsed JSON, so the order of keys in the printed object does
    // not matter.
    EXPECT_EQ(read, nlohmann::json::parse(R"({"a":"text","b":[1,true]})"));
}

// A key the store refuses is the caller's fault; a suite the write would take past its limits is the data's.
TEST_F(SharedSuite, TheToolRefusesAKeyThatIsNotUtf8AsAUsageErrorAndASuitePastItsLimitsAsADataErrorAndLaterWritesLand) {
    // The key ends in byte 0xFF, which is not valid UTF-8. 64 and 65 are the sysexits usage and
    // data error codes.
    EXPECT_EQ(shell("'" + tool + "' " + suite + " write \"$(printf 'bad\\377')\" 1 2>/dev/null"), 64);
    if (!largeDocumentsTooSlow) {
        const auto store = FileUserDefaults::open(suite);
        // A 999,990-element array brings the suite close enough to its limits that adding a
        // ten-integer array takes it past them.
        store->set("many", Value(vx::plist::Array(999'990, Value(true))));
        EXPECT_EQ(shell("'" + tool + "' " + suite + " write k '[1,2,3,4,5,6,7,8,9,10]' 2>/dev/null"), 65);
        // "many" is removed so the final check sees only "good".
        store->remove("many");
    }
    ASSERT_EQ(shell(writeCommand("good", "1")), 0);
    EXPECT_EQ(fileContents(), (Dictionary{{"good", 1}}));
}

TEST_F(SharedSuite, ALockFileCutShortIsAChangeNotACrash) {
    vx::test::ChildProcess watcher({tool, suite, "watch", "k", "1"});
    ASSERT_TRUE(watcher.waitForLine("watching"));
    const auto store = FileUserDefaults::open(suite);
    store->set("seed", Value(1));
    EXPECT_EQ(store->object("k"), std::nullopt);

    // ": >" truncates the lock file to zero length in place, so its name and file stay the same.
    ASSERT_EQ(shell(": > '" + fileOf(suite) + ".lock'"), 0);
    EXPECT_EQ(store->object("k"), std::nullopt);
    ASSERT_EQ(shell(writeCommand("k", "2")), 0);
    EXPECT_EQ(store->object("k"), Value(2));
    EXPECT_EQ(watcher.readLine(), "2");
    const std::optional<int> status = watcher.wait();
    ASSERT_TRUE(status && WIFEXITED(*status)) << "ended by a signal";
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    store->set("after", Value(3));
    // All three keys survive, including the tool's write made after the lock file was emptied.
    EXPECT_EQ(fileContents(), (Dictionary{{"seed", 1}, {"k", 2}, {"after", 3}}));
}

// Each case changes the lock file and is followed by two tool writes. The second write checks that
// the store keeps following the new lock file, and does not just notice the change once.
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
    // A thread reads k without pause while the main thread checks, after each tool write, that its
    // own next read returns the new value.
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

// In each round the preferences folder is deleted and made again. In round 2 the removal is told
// 1st (nullopt) and the write 2nd (2); in round 3 they are told 3rd and 4th. That gives counts of
// 2×round−3 and 2×round−2.
TEST_F(SharedSuite, AWatchFollowsThePreferencesFolderRemovedAndMadeAgain) {
    const auto store = FileUserDefaults::open(suite);
    store->set("k", Value(1));
    Told k(*store, "k");
    for (int round = 2; round <= 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(shell("rm -rf '" + preferences() + "'"), 0);
        EXPECT_EQ(k.waitFor(static_cast<std::size_t>(2 * round - 3)).back(), std::nullopt);
        ASSERT_EQ(shell("mkdir -m 700 '" + preferences() + "' && " + writeCommand("k", std::to_string(round))), 0);
        // Up to 1000 ms is allowed: the watch must pick up the folder made again before it can
        // report the write.
        const std::vector<std::optional<Value>> told = k.waitFor(static_cast<std::size_t>(2 * round - 2), 1000ms);
        ASSERT_EQ(told.size(), static_cast<std::size_t>(2 * round - 2));
        EXPECT_EQ(told.back(), Value(round));
        EXPECT_EQ(store->object("k"), Value(round));
    }
}
