// The installation's identifier: what the building rule makes of what is stored, the container's values,
// once per process, reset, and processes that start together.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ToolRun.hpp"
#include "VXDependencies/Dep+UUID.hpp"
#include "VXDependencies/Dep+UserDefaults.hpp"
#include "VXDependencies/DeviceIDMemory.hpp"
#include "VXDependencies/VXUserDefaultsStatics.hpp"
#include "dependencies/DefaultValues.hpp"
#include "dependencies/WithDependencies.hpp"
#include "plist/BinaryReader.hpp"
#include "support/files/TemporaryFolder.hpp"
#include "support/xvfb/ChildProcess.hpp"

using vx::DeviceIDMemory;
using vx::UUID;
using vx::plist::Value;

namespace {

// The same identifier in upper and lower case. The rule accepts both and reports the upper-case
// form.
const std::string upperID = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
const std::string lowerID = "e621e1f8-c36c-495a-93fc-0c247a3e6e5f";
// What the stubbed generator returns, so every row that makes a new identifier expects this text.
const std::string madeID = "6BA7B810-9DAD-41D1-80B4-00C04FD430C8";

// Where the app-group suite's file lives when XDG_CONFIG_HOME is `folder`:
// <folder>/preferences/<suite name>.plist.
std::filesystem::path suiteFileIn(const vx::test::TemporaryFolder& folder) {
    return folder.path() / "preferences" / (std::string(vx::appGroupSuiteName) + ".plist");
}

// nullopt for a missing file, so a comparison can tell a file that was never written from one that
// was.
std::optional<std::string> fileBytes(const std::filesystem::path& path) {
    if (!std::filesystem::exists(path)) {
        return std::nullopt;
    }
    return vx::test::readText(path);
}

// What the suite's file holds under "GUID".
std::optional<Value> guidInFile(const std::filesystem::path& path) {
    const std::optional<std::string> bytes = fileBytes(path);
    if (!bytes) {
        return std::nullopt;
    }
    // The suite is read as a binary plist. A top level that is not a dictionary, or one without
    // "GUID", yields nullopt.
    const Value top = vx::plist::readBinary(vx::Data(bytes->begin(), bytes->end()));
    const Value* guid = top.ifDictionary() != nullptr ? top.ifDictionary()->find("GUID") : nullptr;
    return guid != nullptr ? std::optional<Value>(*guid) : std::nullopt;
}

}  // namespace

// On the file store: what is stored under "GUID" → the identifier, the flag, and whether the file changed.
TEST(DeviceIDMemoryRule, WhatIsStoredDecides) {
    enum class File { written, untouched };
    struct Row {
        const char* what;
        std::optional<Value> stored;
        std::string uuid;
        bool isFirstLaunch;
        File file;
    };
    // Only text that parses as a hyphenated identifier, in either case, is kept. Braces,
    // surrounding whitespace, missing hyphens, a number or data all lead to a new identifier, a
    // first launch and a rewritten file.
    const std::vector<Row> rows = {
        {"nothing", std::nullopt, madeID, true, File::written},
        {"a valid upper-case identifier", Value(upperID), upperID, false, File::untouched},
        {"a valid lower-case identifier", Value(lowerID), upperID, false, File::untouched},
        {"not an identifier", Value("not-a-uuid"), madeID, true, File::written},
        {"the identifier in braces", Value("{" + upperID + "}"), madeID, true, File::written},
        {"the identifier with a trailing space", Value(upperID + " "), madeID, true, File::written},
        {"the identifier with a newline", Value(upperID + "\n"), madeID, true, File::written},
        {"the identifier without hyphens", Value("E621E1F8C36C495A93FC0C247A3E6E5F"), madeID, true, File::written},
        {"the number 42", Value(42), madeID, true, File::written},
        {"data", Value(vx::Data{0x45, 0x36}), madeID, true, File::written},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        vx::test::TemporaryFolder folder;
        const vx::test::ScopedEnvironment configHome("XDG_CONFIG_HOME", folder.path().string());
        // Opens the suite's file store inside this row's temporary folder, set up by the
        // environment line above.
        const auto store = vx::openSuiteOrStop(vx::appGroupSuiteName);
        // A nullopt row leaves "GUID" unset. The unrelated key gives the suite something besides
        // "GUID" in every row.
        store->transact([&](vx::defaults::Transaction& suite) {
            suite.set("GUID", row.stored);
            suite.set("other", Value(true));
        });
        // A byte snapshot, so rows that keep their identifier can prove the file was not rewritten
        // at all.
        const std::optional<std::string> before = fileBytes(suiteFileIn(folder));
        int generated = 0;
        vx::deps::withDependencies(
            [&](vx::deps::DependencyValues& values) {
                values.set(vx::userDefaults, store);
                // Counts generator calls: exactly one on a first launch, none when a stored
                // identifier is accepted.
                values.set(vx::uuid, [&] {
                    ++generated;
                    return *UUID::fromString(madeID);
                });
            },
            [&] {
                const DeviceIDMemory memory = DeviceIDMemory::build();
                EXPECT_EQ(memory.uuid.uuidString(), row.uuid);
                EXPECT_EQ(memory.isFirstLaunch, row.isFirstLaunch);
                EXPECT_EQ(generated, row.isFirstLaunch ? 1 : 0);
                // The shared value holds the text as it is stored.
                const std::string* text = row.stored ? row.stored->ifString() : nullptr;
                // storedDeviceID reads the same key. For kept rows it shows the text exactly as
                // stored; the lower-case row reads lowerID even though memory.uuid prints in upper
                // case. For rewritten rows it shows madeID.
                EXPECT_EQ(vx::storedDeviceID().wrappedValue(),
                          row.file == File::untouched ? std::optional<std::string>(*text) : madeID);
            });
        if (row.file == File::untouched) {
            EXPECT_EQ(fileBytes(suiteFileIn(folder)), before);
        } else {
            // Rewritten rows replace whatever was under "GUID", even a number or data, with the
            // new identifier's text.
            EXPECT_EQ(guidInFile(suiteFileIn(folder)), Value(madeID));
        }
    }
}

TEST(DeviceIDMemoryRule, NewIdentifiersComeFromTheContainersGenerator) {
    vx::deps::withDependencies(
        [](vx::deps::DependencyValues& values) { values.set(vx::uuid, vx::VXUserDefaults::zeroUUIDGenerator()); },
        [] {
            const DeviceIDMemory memory = DeviceIDMemory::build();
            EXPECT_EQ(memory.uuid, vx::VXUserDefaults::zeroUUID());
            EXPECT_TRUE(memory.isFirstLaunch);
            EXPECT_EQ(vx::userDefaults()->object("GUID"), Value("00000000-0000-0000-0000-000000000000"));

            // Found the next time; a reset removes it and leaves the value as it was.
            const DeviceIDMemory again = DeviceIDMemory::build();
            EXPECT_FALSE(again.isFirstLaunch);
            // reset removes the key but leaves this DeviceIDMemory's uuid in place, so the next
            // build starts over as a first launch.
            again.reset();
            EXPECT_EQ(vx::userDefaults()->object("GUID"), std::nullopt);
            EXPECT_EQ(vx::storedDeviceID().wrappedValue(), std::nullopt);
            EXPECT_EQ(again.uuid, vx::VXUserDefaults::zeroUUID());
            EXPECT_TRUE(DeviceIDMemory::build().isFirstLaunch);
        });
}

TEST(UUIDGeneratorDependency, LiveIsRandomAndTestReportsItsUse) {
    const vx::UUIDGenerator live = vx::deps::defaultValue<vx::UUIDGeneratorKey>(vx::deps::DependencyContext::live);
    const UUID first = live();
    // The high nibble of byte 6 is the identifier's version field, 4 for a randomly generated
    // identifier.
    EXPECT_EQ(first.bytes()[6] >> 4, 4);
    EXPECT_NE(live(), first);
    UUID given;
    // In the test context the default generator reports an "Unimplemented: 'uuid'" issue,
    // surfacing as a non-fatal gtest failure that this macro expects, and still returns the zero
    // identifier.
    EXPECT_NONFATAL_FAILURE(given = vx::uuid()(), "Unimplemented: 'uuid'");
    EXPECT_EQ(given, vx::VXUserDefaults::zeroUUID());
}

// Run by DeviceIDMemoryLive in a process of its own, whose XDG_CONFIG_HOME is a fresh folder: the live value
// is made once per process and reads the user's own suite.
TEST(DeviceIDMemoryOwnProcess, DISABLED_BuiltOnceForEightThreads) {
    // Guarded because it writes the live suite; the environment variable is set only by the parent
    // test below.
    if (std::getenv("VX_FRESH_CONFIG_HOME") == nullptr) {
        GTEST_SKIP() << "writes the live suite: only in the process DeviceIDMemoryLive starts";
    }
    const auto live = vx::deps::defaultValue<vx::UserDefaultsKey>(vx::deps::DependencyContext::live);
    std::atomic<int> writes{0};
    // Counts writes to "GUID" in the live store; exactly one after eight threads shows the value
    // was built once.
    const vx::defaults::Observation observation =
        live->observe("GUID", [&](const std::optional<Value>&) { ++writes; });
    std::vector<DeviceIDMemory> seen(8);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    // Each thread writes its own slot of `seen`. The vector is never resized, so those references
    // stay valid.
    for (DeviceIDMemory& memory : seen) {
        threads.emplace_back([&] {
            ++ready;
            // Spins until all eight threads exist, so their first calls to vx::deviceIDMemory()
            // overlap as much as possible.
            while (ready.load() < 8) {
                std::this_thread::yield();
            }
            memory = vx::deviceIDMemory();
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(writes.load(), 1);
    for (const DeviceIDMemory& memory : seen) {
        EXPECT_EQ(memory.uuid, seen[0].uuid);
        // Every thread reports a first launch because all received the one value built by the
        // single first call.
        EXPECT_TRUE(memory.isFirstLaunch);
    }
    EXPECT_EQ(live->object("GUID"), Value(seen[0].uuid.uuidString()));
    EXPECT_NE(seen[0].uuid, vx::VXUserDefaults::zeroUUID());

    // Later changes of the key leave the value alone, in every context.
    live->set("GUID", Value(upperID));
    for (const auto context : {vx::deps::DependencyContext::live, vx::deps::DependencyContext::preview,
                               vx::deps::DependencyContext::test}) {
        const DeviceIDMemory memory = vx::deps::defaultValue<DeviceIDMemory>(context);
        EXPECT_EQ(memory.uuid, seen[0].uuid);
        EXPECT_TRUE(memory.isFirstLaunch);
    }
    EXPECT_EQ(vx::deviceIDMemory().uuid, seen[0].uuid);
}

TEST(DeviceIDMemoryLive, IsBuiltOncePerProcess) {
    vx::test::TemporaryFolder folder;
    // Reruns this test binary with only the disabled test selected, in a child process with a
    // fresh XDG_CONFIG_HOME.
    const std::vector<std::string> lines = toolrun::linesOf(
        {"/proc/self/exe", "--gtest_also_run_disabled_tests", "--gtest_brief=1",
         "--gtest_filter=DeviceIDMemoryOwnProcess.DISABLED_BuiltOnceForEightThreads"},
        {"XDG_CONFIG_HOME=" + folder.path().string(), "VX_FRESH_CONFIG_HOME=1"});
    // A nonzero exit appears as a last line containing "<status", as the probe test's status-64
    // check shows. The message prints all output for diagnosis.
    ASSERT_TRUE(lines.empty() || lines.back().find("<status") == std::string::npos) << [&] {
        std::string all;
        for (const std::string& line : lines) {
            all += line + "\n";
        }
        return all;
    }();
    // The child's single write reached the suite file in the folder given to it.
    EXPECT_TRUE(guidInFile(suiteFileIn(folder)).has_value());
}

namespace {

struct Printed {
    std::string uuid;
    bool isFirstLaunch = false;
    friend bool operator==(const Printed&, const Printed&) = default;
};

// {"uuid":"…","isFirstLaunch":b}, exactly as the probe prints it.
std::optional<Printed> printed(const std::string& line) {
    const std::string head = R"({"uuid":")";
    const std::string middle = R"(","isFirstLaunch":)";
    // A valid line is the head, 36 identifier characters, the middle, then "true}" (5 characters)
    // or "false}" (6). Any other length is rejected before any substring is taken.
    if (line.size() != head.size() + 36 + middle.size() + 5 && line.size() != head.size() + 36 + middle.size() + 6) {
        return std::nullopt;
    }
    if (line.compare(0, head.size(), head) != 0 || line.compare(head.size() + 36, middle.size(), middle) != 0) {
        return std::nullopt;
    }
    const std::string flag = line.substr(head.size() + 36 + middle.size());
    if (flag != "true}" && flag != "false}") {
        return std::nullopt;
    }
    return Printed{line.substr(head.size(), 36), flag == "true}"};
}

// Runs the settings tool's device-id command with `folder` as XDG_CONFIG_HOME. Any output other
// than exactly one line yields nullopt.
std::optional<Printed> deviceID(const vx::test::TemporaryFolder& folder, std::vector<std::string> arguments = {}) {
    // The tool and its command go first, ahead of extra arguments such as --reset.
    arguments.insert(arguments.begin(), {VX_SETTINGS_TOOL, "device-id"});
    const std::vector<std::string> lines =
        toolrun::linesOf(std::move(arguments), {"XDG_CONFIG_HOME=" + folder.path().string()});
    return lines.size() == 1 ? printed(lines[0]) : std::nullopt;
}

}  // namespace

TEST(DeviceIDMemoryProbe, ResetMakesTheNextProcessStartAgain) {
    vx::test::TemporaryFolder folder;
    const std::optional<Printed> first = deviceID(folder);
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(first->isFirstLaunch);
    EXPECT_TRUE(UUID::fromString(first->uuid).has_value());
    EXPECT_EQ(guidInFile(suiteFileIn(folder)), Value(first->uuid));

    // The second process finds the stored identifier, so it has the same uuid and is not a first
    // launch.
    EXPECT_EQ(deviceID(folder), (Printed{first->uuid, false}));
    // The process that resets still holds its identifier; the key is gone.
    EXPECT_EQ(deviceID(folder, {"--reset"}), (Printed{first->uuid, false}));
    EXPECT_EQ(guidInFile(suiteFileIn(folder)), std::nullopt);

    // With the key gone, the next process makes a new identifier, stores it and reports a first
    // launch.
    const std::optional<Printed> next = deviceID(folder);
    ASSERT_TRUE(next.has_value());
    EXPECT_TRUE(next->isFirstLaunch);
    EXPECT_NE(next->uuid, first->uuid);
    EXPECT_EQ(guidInFile(suiteFileIn(folder)), Value(next->uuid));
    // An unknown argument makes the tool exit with status 64 and print nothing else. No folder is
    // needed, since the output must be just that status line.
    EXPECT_EQ(toolrun::linesOf({VX_SETTINGS_TOOL, "device-id", "--again"}), std::vector<std::string>{"<status 64>"});
}

// Two processes that start together on a fresh folder agree, and exactly one of them made the identifier.
TEST(DeviceIDMemoryProbe, ProcessesStartingTogetherAgree) {
    // Repeated 20 times because the two processes only race on some rounds.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        vx::test::TemporaryFolder folder;
        const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + folder.path().string()};
        // Both processes are started before either line is read, so they run at the same time.
        vx::test::ChildProcess first({VX_SETTINGS_TOOL, "device-id"}, env);
        vx::test::ChildProcess second({VX_SETTINGS_TOOL, "device-id"}, env);
        const std::optional<std::string> firstLine = first.readLine();
        const std::optional<std::string> secondLine = second.readLine();
        ASSERT_TRUE(firstLine && secondLine);
        const std::optional<Printed> a = printed(*firstLine);
        const std::optional<Printed> b = printed(*secondLine);
        ASSERT_TRUE(a && b) << *firstLine << " / " << *secondLine;
        EXPECT_EQ(a->uuid, b->uuid);
        // Exactly one of the two reports a first launch: one made the identifier and the other
        // found it.
        EXPECT_NE(a->isFirstLaunch, b->isFirstLaunch);
        EXPECT_EQ(guidInFile(suiteFileIn(folder)), Value(a->uuid));
        EXPECT_EQ(first.wait(), 0);
        EXPECT_EQ(second.wait(), 0);
    }
}
