/*
 * Tests the file-backed store against the files it keeps in a private preferences folder: key
 * order and permission bits of what is written, reopening, suite-name and directory rules, and
 * handling of files that fail to load, cannot be read or cannot be replaced. Most tests change the
 * store, then compare the bytes on disk, the folder listing and what was printed to stderr with
 * the in-memory values. Refused writes throw and change nothing. Writes that fail on disk print
 * one line and keep the value in memory, and a later write then carries it.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "DefaultsFixture.hpp"
#include "defaults/FileUserDefaults.hpp"
#include "plist/BinaryReader.hpp"
#include "plist/BinaryWriter.hpp"
#include "plist/CodingError.hpp"

using vx::defaults::FileUserDefaults;
using vx::plist::Dictionary;
using vx::plist::Value;

namespace {

// A failed stat leaves status zeroed, so the result is 0. The 07777 mask keeps the permission,
// setuid, setgid and sticky bits.
mode_t modeOf(const std::string& path) {
    struct stat status{};
    ::stat(path.c_str(), &status);
    return status.st_mode & 07777;
}

} // namespace

class FileUserDefaultsTest : public DefaultsFixture {};

TEST_F(FileUserDefaultsTest, WritesAPrivateFileKeepingTheOrderOfKeys) {
    const auto store = FileUserDefaults::open("vx.order");
    EXPECT_EQ(store->path(), fileOf("vx.order"));
    // Opening the same suite while the first store is alive hands back that same object.
    EXPECT_EQ(FileUserDefaults::open("vx.order"), store);
    EXPECT_TRUE(listing().empty()) << "nothing is written before the first change";

    store->set("b", Value(1));
    store->set("a", Value("x"));
    store->set("c", Value(vx::plist::Array{1.5}));
    // Replacing a key keeps its position, while removing it and setting it again moves it to the
    // end, so the expected order is b, c, a.
    store->set("b", Value(2)); // replaced in place
    store->remove("a");
    store->set("a", Value(true)); // back at the end

    EXPECT_EQ(readFile(fileOf("vx.order")),
              vx::plist::writeBinary(Value(Dictionary{{"b", 2}, {"c", vx::plist::Array{1.5}}, {"a", true}})));
    EXPECT_EQ(modeOf(preferences()), 0700u);
    EXPECT_EQ(modeOf(fileOf("vx.order")), 0600u);
    EXPECT_EQ(modeOf(fileOf("vx.order") + ".lock"), 0600u);
    EXPECT_EQ(std::filesystem::file_size(fileOf("vx.order") + ".lock"), 8u) << "the change counter";
    EXPECT_EQ(listing(), std::vector<std::string>{"vx.order.plist"});
}

TEST_F(FileUserDefaultsTest, ANewObjectReadsWhatAnEarlierOneWrote) {
    {
        const auto store = FileUserDefaults::open("vx.reopen");
        store->set("k", Value(vx::plist::Data{1, 2, 3}));
        store->registerDefaults(Dictionary{{"r", 1}});
    }
    // The first store was released when its block closed, so this open builds a new object that
    // must load the file.
    const auto store = FileUserDefaults::open("vx.reopen");
    EXPECT_EQ(store->object("k"), Value(vx::plist::Data{1, 2, 3}));
    EXPECT_EQ(store->object("r"), std::nullopt) << "registration is never written";
}

TEST_F(FileUserDefaultsTest, SuiteNamesAreChecked) {
    // The accepted samples include 200 characters and mixes of letters, digits, dots, hyphens and
    // underscores. The rejected ones cover the empty name, a leading dot, a slash, a space,
    // non-ASCII bytes, an embedded NUL and 201 characters.
    for (const std::string& good : std::vector<std::string>{"a", "group.com.morvane.Vorta", "A-b_c.9", std::string(200, 'x')}) {
        EXPECT_NO_THROW(FileUserDefaults::pathFor(good)) << good;
    }
    for (const std::string& bad : std::vector<std::string>{"", ".hidden", "a/b", "..", "a b", "\xC3\xA9", std::string(201, 'x'), std::string("a\0b", 3)}) {
        EXPECT_THROW(FileUserDefaults::open(bad), std::invalid_argument) << bad;
    }
}

TEST_F(FileUserDefaultsTest, TheDirectoryFollowsTheEnvironment) {
    {
        vx::test::ScopedEnvironment home("HOME", configHome());
        // A relative XDG_CONFIG_HOME is passed over in favour of HOME/.config.
        vx::test::ScopedEnvironment relative("XDG_CONFIG_HOME", "relative/dir");
        EXPECT_EQ(FileUserDefaults::pathFor("s"), configHome() + "/.config/preferences/s.plist");
    }
    // The scoped variables were restored on leaving the block, so the fixture's folder applies
    // again.
    EXPECT_EQ(FileUserDefaults::pathFor("s"), configHome() + "/preferences/s.plist");
    vx::test::ScopedEnvironment noHome("HOME", std::nullopt);
    vx::test::ScopedEnvironment noConfig("XDG_CONFIG_HOME", std::nullopt);
    // With neither variable set, the home comes from the password database, so the test checks
    // only that the path is absolute.
    EXPECT_EQ(FileUserDefaults::pathFor("s").substr(0, 1), "/") << "from the password database";
}

TEST_F(FileUserDefaultsTest, AFileThatDoesNotLoadIsKeptAsideByteForByteByTheFirstWrite) {
    const std::vector<std::uint8_t> valid = vx::plist::writeBinary(Value(Dictionary{{"k", 1}, {"l", "two"}}));
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    const std::string xml = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>k</key></dict></plist>";
    // {"k": 255 references to an array of 255 references to one 5,000-byte data}: 5 KB that would decode
    // to 325 MB.
    std::vector<std::vector<std::uint8_t>> objects = {
        {0xD1, 1, 2}, {0x51, 'k'}, {0xAF, 0x10, 0xFF}, {0xAF, 0x10, 0xFF}, {0x4F, 0x11, 0x13, 0x88}};
    // Each array gets its 255 one-byte references and the data its 5,000 bytes, so full decoding
    // would yield 255 × 255 × 5,000 = 325,125,000 bytes.
    objects[2].insert(objects[2].end(), 255, 3);
    objects[3].insert(objects[3].end(), 255, 4);
    objects[4].insert(objects[4].end(), 5000, 'x');
    const std::vector<std::uint8_t> expanding = binaryPlist(objects, 2, 1);
    // Read, but past 64 MiB once written: the string is stored as UTF-16.
    const std::string unwritable = "<plist><dict><key>k</key><string>" + std::string(33u << 20, 'a') +
                                   "\xC3\xA9</string></dict></plist>";
    // In the unwritable case, 33u << 20 is 34,603,008 ASCII characters. Stored as UTF-16 that
    // becomes about 66 MiB, over the 64 MiB limit.
    const std::vector<Case> cases = {
        {"garbage", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'l', 'i', 's', 't'}},
        {"XML the writer could not write back", std::vector<std::uint8_t>(unwritable.begin(), unwritable.end())},
        {"truncated", std::vector<std::uint8_t>(valid.begin(), valid.end() - 5)},
        {"empty", {}},
        {"malformed XML", std::vector<std::uint8_t>(xml.begin(), xml.end())},
        {"an array at the top", vx::plist::writeBinary(Value(vx::plist::Array{1}))},
        {"shared references past 256 MiB of data", expanding},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the 33 MiB XML case is above 1 MiB, so it alone is skipped in the ThreadSanitizer
        // build.
        if (largeDocumentsTooSlow && c.bytes.size() > (1u << 20)) {
            continue;
        }
        // Each case starts from an empty folder, so the listing shows only what this case made.
        std::filesystem::remove_all(preferences());
        writeFile(fileOf("vx.corrupt"), c.bytes);
        testing::internal::CaptureStderr();
        // Opening a file that does not load is silent and yields an empty store.
        const auto store = FileUserDefaults::open("vx.corrupt");
        EXPECT_TRUE(store->dictionaryRepresentation().empty());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(listing(), std::vector<std::string>{"vx.corrupt.plist"}) << "reading never moves the file";

        testing::internal::CaptureStderr();
        // The first write moves the bad file aside, prints exactly one line naming its path, and
        // then writes the new contents.
        store->set("k", Value(2));
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(lineCount(said), 1u) << said;
        EXPECT_NE(said.find(fileOf("vx.corrupt")), std::string::npos) << said;
        const std::vector<std::string> names = listing();
        ASSERT_EQ(names.size(), 2u);
        // Sorted, the suite file comes first, because its name is a prefix of the kept copy's
        // name.
        EXPECT_EQ(names[1].rfind("vx.corrupt.plist.corrupt-", 0), 0u) << names[1];
        // The suffix has the fixed width of the sample's second-resolution timestamp.
        EXPECT_EQ(names[1].size(), std::string("vx.corrupt.plist.corrupt-20261216T151844Z").size());
        // The kept copy holds the original bytes unchanged, even for an empty file.
        EXPECT_EQ(readFile(preferences() + "/" + names[1]), c.bytes);
        EXPECT_EQ(vx::plist::readBinary(readFile(fileOf("vx.corrupt"))), Value(Dictionary{{"k", 2}}));
    }
}

TEST_F(FileUserDefaultsTest, ASecondCorruptFileInTheSameSecondDoesNotReplaceTheFirst) {
    writeFile(fileOf("vx.twice"), {'x'});
    testing::internal::CaptureStderr();
    // The store is a temporary released at the end of the statement, so the next open reads the
    // second bad file afresh.
    FileUserDefaults::open("vx.twice")->set("k", Value(1));
    writeFile(fileOf("vx.twice"), {'y'});
    FileUserDefaults::open("vx.twice")->set("k", Value(1));
    // Discards the lines printed by the two writes.
    testing::internal::GetCapturedStderr();
    const std::vector<std::string> names = listing();
    ASSERT_EQ(names.size(), 3u);
    std::vector<std::vector<std::uint8_t>> kept;
    for (std::size_t i = 1; i < names.size(); ++i) {
        kept.push_back(readFile(preferences() + "/" + names[i]));
    }
    // The kept copies are compared after sorting by content, since their names need not sort in
    // the order they were made.
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::vector<std::uint8_t>>{{'x'}, {'y'}}));
}

TEST_F(FileUserDefaultsTest, AReadOnlyDirectoryKeepsTheValueInMemoryAndTheOldFileIntact) {
    const auto store = FileUserDefaults::open("vx.readonly");
    store->set("k", Value(1));
    const std::vector<std::uint8_t> before = readFile(fileOf("vx.readonly"));
    // Mode 0500 leaves the folder readable and searchable but not writable.
    ASSERT_EQ(::chmod(preferences().c_str(), 0500), 0);
    {
        // Root would bypass the mode, so the permission-overriding capabilities are dropped for
        // this block.
        WithoutPermissionOverrides asAUser;
        testing::internal::CaptureStderr();
        store->set("k", Value(2));
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(lineCount(said), 1u) << said;
        EXPECT_NE(said.find(fileOf("vx.readonly")), std::string::npos) << said;
        // The system's reason for the failure appears as text in the line.
        EXPECT_NE(said.find("Permission denied"), std::string::npos) << said;
    }
    ASSERT_EQ(::chmod(preferences().c_str(), 0700), 0);
    EXPECT_EQ(store->object("k"), Value(2));
    // The failed write left the old file as it was and no stray temporary file.
    EXPECT_EQ(readFile(fileOf("vx.readonly")), before);
    EXPECT_EQ(listing(), std::vector<std::string>{"vx.readonly.plist"});

    store->set("other", Value(3)); // the next write carries the kept value
    EXPECT_EQ(vx::plist::readBinary(readFile(fileOf("vx.readonly"))), Value(Dictionary{{"k", 2}, {"other", 3}}));
}

TEST_F(FileUserDefaultsTest, AWriteThatFailsMidwayLeavesNoTemporaryFile) {
    const auto store = FileUserDefaults::open("vx.full");
    store->set("k", Value(1));
    const std::vector<std::uint8_t> before = readFile(fileOf("vx.full"));
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // Ignoring SIGXFSZ makes an oversized write fail with EFBIG instead of killing the process.
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 512; // writes past 512 bytes fail with EFBIG, as a full disk fails with ENOSPC
    ::setrlimit(RLIMIT_FSIZE, &small);
    testing::internal::CaptureStderr();
    // The 1000-byte string pushes the new file past the 512-byte limit partway through the write.
    store->set("big", Value(std::string(1000, 'x')));
    const std::string said = testing::internal::GetCapturedStderr();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, oldHandler);

    // One line is printed, the old file survives, no temporary file remains and the value stays in
    // memory.
    EXPECT_EQ(lineCount(said), 1u) << said;
    EXPECT_EQ(readFile(fileOf("vx.full")), before);
    EXPECT_EQ(listing(), std::vector<std::string>{"vx.full.plist"});
    EXPECT_EQ(store->object("big"), Value(std::string(1000, 'x')));
}

TEST_F(FileUserDefaultsTest, AnUnreadableFileIsNeverReplaced) {
    writeFile(fileOf("vx.unreadable"), vx::plist::writeBinary(Value(Dictionary{{"k", 1}})));
    const std::vector<std::uint8_t> before = readFile(fileOf("vx.unreadable"));
    // Mode 0 makes the file unreadable once the capability overrides are dropped.
    ASSERT_EQ(::chmod(fileOf("vx.unreadable").c_str(), 0), 0);
    {
        WithoutPermissionOverrides asAUser;
        testing::internal::CaptureStderr();
        // Opening fails to read the file and prints one line. Since the file's contents are
        // unknown, the write leaves it alone and prints a second line.
        const auto store = FileUserDefaults::open("vx.unreadable");
        store->set("k", Value(2));
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(lineCount(said), 2u) << said; // one when opening, one for the write
        EXPECT_EQ(store->object("k"), Value(2));
    }
    // The mode is still 0, which shows the file was neither replaced nor rewritten.
    EXPECT_EQ(modeOf(fileOf("vx.unreadable")), 0u);
    ASSERT_EQ(::chmod(fileOf("vx.unreadable").c_str(), 0600), 0);
    EXPECT_EQ(readFile(fileOf("vx.unreadable")), before);
    EXPECT_EQ(listing(), std::vector<std::string>{"vx.unreadable.plist"});
}

TEST_F(FileUserDefaultsTest, RefusedKeysAndWritesChangeNothingAndLaterWritesLand) {
    const auto store = FileUserDefaults::open("vx.refused");
    store->set("kept", Value(0));
    // Different bytes: equal values are written once.
    const vx::plist::Data thirtyThreeMiB(33u << 20, 7);
    const vx::plist::Data otherThirtyThreeMiB(33u << 20, 8);
    // Two arrays of 500,000 values each, plus the arrays themselves, pass 1,000,000 values.
    vx::plist::Array halfAMillion(500'000, Value(true));
    struct Case {
        const char* name;
        std::function<void()> write;
    };
    const std::vector<Case> cases = {
        // Each row may make good writes before the one refused.
        {"key not UTF-8", [&] { store->set("bad\xFF", Value(1)); }},
        {"key not UTF-8, in a transaction", [&] {
             store->transact([](vx::defaults::Transaction& transaction) {
                 transaction.set("fine", Value(1));
                 // A lone lead byte is not valid UTF-8. The whole transaction is refused, so
                 // "fine" is not kept either.
                 transaction.set("\xC3", Value(2));
             });
         }},
        {"value not UTF-8", [&] { store->set("k", Value(vx::plist::Array{Value("a\xFF")})); }},
        {"the suite past 64 MiB", [&] {
             store->set("first", Value(thirtyThreeMiB));
             store->set("second", Value(otherThirtyThreeMiB));
         }},
        {"the suite past 1000000 values", [&] {
             store->set("first", Value(halfAMillion));
             store->set("second", Value(halfAMillion));
         }},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first write of each size case is accepted, so it is removed before every case to
        // keep it from counting against the next one.
        store->remove("first");
        EXPECT_THROW(c.write(), vx::plist::EncodingError);
        // Every key a refused write would have added is absent, including those set earlier in the
        // same transaction.
        for (const char* refused : {"bad\xFF", "\xC3", "fine", "k", "second"}) {
            EXPECT_EQ(store->object(refused), std::nullopt) << refused;
        }

        testing::internal::CaptureStderr();
        // The variable round goes up in every case, so the file must show this case's value and
        // not an earlier one.
        const bool written =
            store->transact([&](vx::defaults::Transaction& transaction) { transaction.set("good", Value(++round)); });
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_TRUE(written);
        const Value file = vx::plist::readBinary(readFile(fileOf("vx.refused")));
        ASSERT_NE(file.ifDictionary(), nullptr);
        // The file matches memory exactly, so nothing refused reached the disk.
        EXPECT_EQ(*file.ifDictionary(), store->dictionaryRepresentation());
        EXPECT_EQ(file.ifDictionary()->find("good") != nullptr ? *file.ifDictionary()->find("good") : Value(), Value(round));
    }
}

TEST_F(FileUserDefaultsTest, AReadDuringAnOutsideWriteInPlaceNeverMovesTheFile) {
    const std::vector<std::uint8_t> first = vx::plist::writeBinary(Value(Dictionary{{"k", 1}}));
    const std::vector<std::uint8_t> second = vx::plist::writeBinary(Value(Dictionary{{"k", 2}, {"l", "two"}}));
    const std::vector<std::uint8_t> half(second.begin(), second.begin() + static_cast<std::ptrdiff_t>(second.size() / 2));
    writeFile(fileOf("vx.inplace"), first);
    const auto store = FileUserDefaults::open("vx.inplace");
    ASSERT_EQ(store->object("k"), Value(1));

    // Another program rewrites the file in place; the watch (or a read) looks while it is half written.
    writeFile(fileOf("vx.inplace"), half);
    testing::internal::CaptureStderr();
    // Called directly, as the folder watch would call it on a change to the file.
    store->fileEvent();
    EXPECT_EQ(store->object("k"), Value(1)) << "what was last read stays";
    // A half-written file prints nothing and is never moved aside, because no write by this store
    // met it.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(listing(), std::vector<std::string>{"vx.inplace.plist"});

    // Once the writer is done, the next change is read.
    writeFile(fileOf("vx.inplace"), second);
    // Once the contents parse, the event replaces what the store last read, bringing in both the
    // new key and the changed value.
    store->fileEvent();
    EXPECT_EQ(store->object("l"), Value("two"));
    EXPECT_EQ(store->object("k"), Value(2));
    EXPECT_EQ(listing(), std::vector<std::string>{"vx.inplace.plist"});
}

// A temporary file is named so that nobody types its name: a leading dot and a fixed infix. Only such files
// of this suite are removed, however much another name looks like one.
TEST_F(FileUserDefaultsTest, TheLockHolderRemovesTemporaryFilesOfKilledWritersAndNothingElse) {
    const auto store = FileUserDefaults::open("vx.left");
    store->set("k", Value(1));
    const std::vector<std::uint8_t> junk(4096, 'x');
    // Both names have the leading dot, this suite's name, the vx-write- infix and a six-character
    // tail of letters and digits.
    for (const char* name : {".vx.left.plist.vx-write-Ab12Cd", ".vx.left.plist.vx-write-zzzzzz"}) {
        writeFile(preferences() + "/" + name, junk);
    }
    // The near misses differ by a five- or seven-character tail, a hyphen in the tail, a missing
    // leading dot, or a different suite name.
    const std::vector<std::string> others = {
        // The user's own files beside the suite.
        "vx.left.plist.backup", "vx.left.plist.before", "vx.left.plist.README", "vx.left.plist.2026Q4",
        "vx.left.plist.Ab12Cd",
        // Not quite a temporary file of this suite.
        ".vx.left.plist.vx-write-Ab12C", ".vx.left.plist.vx-write-Ab12Cde", ".vx.left.plist.vx-write-Ab-2Cd",
        "vx.left.plist.vx-write-Ab12Cd", ".vx.leftover.plist.vx-write-Ab12Cd", ".other.plist.vx-write-Ab12Cd"};
    for (const std::string& name : others) {
        writeFile(preferences() + "/" + name, junk);
    }
    // A folder and a symbolic link whose names fit the pattern, with six-letter tails, must be
    // kept as well.
    std::filesystem::create_directory(preferences() + "/.vx.left.plist.vx-write-folder");
    std::filesystem::create_symlink(preferences() + "/vx.left.plist.backup", preferences() + "/.vx.left.plist.vx-write-linked");
    EXPECT_EQ(store->object("k"), Value(1)) << "a read removes nothing";
    // The 16 entries are the suite file, 2 temporary files, 11 others, the folder and the link.
    EXPECT_EQ(listing().size(), 16u);
    // Only a write removes the temporary files. The two that match are gone afterwards.
    store->set("k", Value(2));
    std::vector<std::string> expected = others;
    expected.insert(expected.end(), {"vx.left.plist", ".vx.left.plist.vx-write-folder", ".vx.left.plist.vx-write-linked"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listing(), expected);
    for (const std::string& name : others) {
        // The kept files are checked byte for byte, not just for being present.
        EXPECT_EQ(readFile(preferences() + "/" + name), junk) << name;
    }
}

TEST_F(FileUserDefaultsTest, AWriteIsRefusedInUnsafePlaces) {
    const std::string elsewhere = configHome() + "/elsewhere";
    struct Case {
        const char* name;
        std::function<bool()> arrange; // false: cannot be arranged here
        const char* said;              // part of the one line on stderr
    };
    const std::string lock = fileOf("vx.unsafe") + ".lock";
    const std::vector<Case> cases = {
        {"the lock file is a link", [&] { std::filesystem::create_symlink(elsewhere + "/target", lock); return true; },
         "symbolic link"},
        {"the lock file is a link to nowhere",
         [&] { std::filesystem::create_symlink(elsewhere + "/missing", lock); return true; }, "symbolic link"},
        {"the lock file cannot be opened", [&] { std::filesystem::create_directory(lock); return true; },
         "cannot open its lock file"},
        {"the folder is a link",
         [&] {
             std::filesystem::remove_all(preferences());
             std::filesystem::create_directory_symlink(elsewhere, preferences());
             return true;
         },
         "symbolic link or not a folder"},
        {"the folder belongs to another user",
         [&] {
             // Picks a uid other than the test's own. Changing the owner to it succeeds only as
             // root.
             const uid_t other = ::geteuid() == 65534 ? 65533 : 65534;
             return ::chown(preferences().c_str(), other, other) == 0;
         },
         "belongs to another user"},
        {"the folder is writable by its group", [&] { return ::chmod(preferences().c_str(), 0770) == 0; },
         "writable by group or others"},
        {"the folder is writable by others", [&] { return ::chmod(preferences().c_str(), 0703) == 0; },
         "writable by group or others"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case rebuilds both folders and the link target from scratch.
        std::filesystem::remove_all(preferences());
        std::filesystem::remove_all(elsewhere);
        std::filesystem::create_directories(preferences());
        std::filesystem::create_directories(elsewhere);
        writeFile(elsewhere + "/target", {'t'});
        if (!c.arrange()) {
            continue; // chown needs root
        }
        // Opening succeeds. The refusal comes at the write, which returns false and prints one
        // line.
        const auto store = FileUserDefaults::open("vx.unsafe");
        testing::internal::CaptureStderr();
        const bool written = store->transact([](vx::defaults::Transaction& transaction) { transaction.set("k", Value(1)); });
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(written);
        EXPECT_EQ(lineCount(said), 1u) << said;
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_EQ(store->object("k"), Value(1)) << "the value stays in this process";
        std::error_code ignored;
        // No file appears at the suite path or at the place a followed link would lead.
        EXPECT_FALSE(std::filesystem::exists(fileOf("vx.unsafe"), ignored));
        EXPECT_FALSE(std::filesystem::exists(elsewhere + "/vx.unsafe.plist", ignored));
        // The link target keeps its single byte, so no link was followed for writing.
        EXPECT_EQ(readFile(elsewhere + "/target"), std::vector<std::uint8_t>{'t'});
        ::chmod(preferences().c_str(), 0700);
        ::chown(preferences().c_str(), ::geteuid(), ::getegid());
    }
}
