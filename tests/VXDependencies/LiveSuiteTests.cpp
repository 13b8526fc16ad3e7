/*
 * Exercises the app group's user-defaults suite as a real property-list file, with the LiveSuite
 * fixture giving each test a private XDG_CONFIG_HOME. Values written through setSerializable,
 * UserDefaultsStorageKey with Shared, and DefaultsValue are read back by a separate defaults tool
 * and by Python's plistlib, both run through linesOf; in the other direction the tool writes and
 * in-process values must follow. Further tests check that loading and registering write nothing,
 * that mocks named like the suite stay apart from its file, that live and preview contexts share
 * one store, and that a bad suite name ends the process.
 */
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "StoredTypes.hpp"
#include "ToolRun.hpp"
#include "VXDependencies/DefaultsValue.hpp"
#include "VXDependencies/Dep+UserDefaults.hpp"
#include "VXDependencies/MockUserDefaults.hpp"
#include "VXDependencies/UserDefaults+Serializable.hpp"
#include "VXDependencies/UserDefaultsStorageKey.hpp"
#include "defaults/FileUserDefaults.hpp"
#include "dependencies/DefaultValues.hpp"
#include "dependencies/WithDependencies.hpp"
#include "shared_state/Shared.hpp"
#include "support/concurrency/Recorder.hpp"
#include "support/files/TemporaryFolder.hpp"
#include "support/xvfb/ChildProcess.hpp"

using vx::URL;
using Date = std::chrono::system_clock::time_point;

namespace {

using storedtypes::Mode;
using storedtypes::Place;
using toolrun::linesOf;

// Every test gets a private XDG_CONFIG_HOME, so the live suite's file lives in its temporary folder.
class LiveSuite : public ::testing::Test {
protected:
    // The suite's file is preferences/<suite name>.plist under the private config folder.
    std::filesystem::path suiteFile() const {
        return folder_.path() / "preferences" / (std::string(vx::appGroupSuiteName) + ".plist");
    }

    vx::test::TemporaryFolder folder_;
    // Declared after folder_, so it is built from the folder's path and, members being destroyed
    // in reverse order, restores the variable before the folder is removed.
    vx::test::ScopedEnvironment configHome_{"XDG_CONFIG_HOME", folder_.path().string()};
};

}  // namespace

TEST_F(LiveSuite, EveryKindOfValueWrittenHereReadsBackInAnotherProcess) {
    struct Row {
        const char* key;
        std::function<void(vx::defaults::UserDefaults&)> write;
        std::string json;  // what the defaults tool reads; data is checked by Python below
    };
    // Each row writes one kind of value under its own key; json is the one line the tool must
    // print for it, and an empty json skips that check for the date and coded rows, which Python
    // checks instead.
    const std::vector<Row> rows = {
        {"bool", [](auto& s) { vx::setSerializable(s, true, "bool"); }, "true"},
        {"int", [](auto& s) { vx::setSerializable(s, std::int64_t{-5}, "int"); }, "-5"},
        {"uint", [](auto& s) { vx::setSerializable(s, std::numeric_limits<std::uint64_t>::max(), "uint"); },
         "18446744073709551615"},
        {"float", [](auto& s) { vx::setSerializable(s, 0.5f, "float"); }, "0.5"},
        {"double", [](auto& s) { vx::setSerializable(s, 0.25, "double"); }, "0.25"},
        {"string", [](auto& s) { vx::setSerializable(s, std::string("h\xc3\xa9llo"), "string"); },
         "\"h\xc3\xa9llo\""},
        {"data", [](auto& s) { vx::setSerializable(s, vx::Data{0, 1, 2}, "data"); }, R"({"$data":"AAEC"})"},
        {"url", [](auto& s) { vx::setSerializable(s, *URL::fromString("https://example.org/a"), "url"); },
         "\"https://example.org/a\""},
        {"array", [](auto& s) { vx::setSerializable(s, std::vector<std::string>{"b", "a"}, "array"); },
         R"(["b","a"])"},
        {"set", [](auto& s) { vx::setSerializable(s, std::set<std::string>{"y", "x"}, "set"); }, R"(["x","y"])"},
        {"dictionary",
         [](auto& s) {
             vx::setSerializable(s, std::map<std::string, URL>{{"home", *URL::fromString("file:///h/")}}, "dictionary");
         },
         R"({"home":"file:///h/"})"},
        {"raw", [](auto& s) { vx::setSerializable(s, Mode::on, "raw"); }, "1"},
        {"date", [](auto& s) { vx::setSerializable(s, Date(std::chrono::seconds(978'307'200)), "date"); }, ""},
        {"coded", [](auto& s) { vx::setSerializable(s, Place{"docs", *URL::fromString("file:///srv/d/")}, "coded"); },
         ""},
    };
    {
        // Scoped so the store is released before any other process reads the suite.
        const auto store = vx::openSuiteOrStop(vx::appGroupSuiteName);
        for (const Row& row : rows) {
            row.write(*store);
        }
    }
    const std::string suite(vx::appGroupSuiteName);
    for (const Row& row : rows) {
        if (!row.json.empty()) {
            EXPECT_EQ(linesOf({VX_DEFAULTS_TOOL, suite, "read", row.key}), std::vector<std::string>{row.json})
                << row.key;
        }
    }

    // The data of a date and of a coded value are property lists of their own, which Python reads as such
    // and finds equal to what the tool saw.
    const std::vector<std::string> checked = linesOf(
        {VX_PYTHON, "-c",
         "import base64, datetime, plistlib, sys\n"
         "top = plistlib.load(open(sys.argv[1], 'rb'))\n"
         "print(plistlib.loads(top['date']) == {'date': datetime.datetime(2001, 1, 1)})\n"
         "print(plistlib.loads(top['coded']) == {'name': 'docs', 'directoryURL': {'relative': 'file:///srv/d/'}})\n"
         "for key in ('date', 'coded'):\n"
         "    print('{\"$data\":\"' + base64.b64encode(top[key]).decode() + '\"}')\n",
         suiteFile().string()});
    // The tool shows the date and coded values as base64 data, and Python rebuilt the same lines
    // from the raw bytes, so equality means both read the same embedded property lists.
    const std::vector<std::string> date = linesOf({VX_DEFAULTS_TOOL, suite, "read", "date"});
    const std::vector<std::string> coded = linesOf({VX_DEFAULTS_TOOL, suite, "read", "coded"});
    ASSERT_EQ(date.size(), 1u);
    ASSERT_EQ(coded.size(), 1u);
    // Expected order follows Python's prints: the two comparisons, then the date line, then the
    // coded line.
    EXPECT_EQ(checked, (std::vector<std::string>{"True", "True", date[0], coded[0]}));
}

TEST_F(LiveSuite, PersistenceKeysStoreURLsAsTextAndLoadingWritesNothing) {
    const auto live = vx::openSuiteOrStop(vx::appGroupSuiteName);
    // withDependencies installs the live store as vx::userDefaults only while the second lambda
    // runs, so the storage keys inside resolve to it.
    vx::deps::withDependencies([&](vx::deps::DependencyValues& values) { values.set(vx::userDefaults, live); }, [&] {
        // A load registers the default and leaves the persistent domain, and so the file, alone.
        EXPECT_EQ(vx::UserDefaultsStorageKey<bool>::userDefaults(vx::VXUserDefaults::Key::imagesShowNudge).load(true),
                  true);
        // The loaded default lands in the registered values, and the next check shows no file was
        // created for it.
        EXPECT_EQ(live->registeredObject("imagesShowNudge"), vx::plist::Value(true));
        EXPECT_FALSE(std::filesystem::exists(suiteFile()));

        const vx::shared_state::Shared<URL> address(
            *URL::fromString("https://example.org/"),
            vx::UserDefaultsStorageKey<URL>::userDefaults(vx::VXUserDefaults::DebugKey::customURL));
        // Setting the shared value persists the URL as its text, query included, as the Python
        // check after the block shows.
        address.setWrappedValue(*URL::fromString("https://example.org/x?y=1"));
        const vx::shared_state::Shared<std::optional<URL>> folder(
            std::nullopt,
            vx::UserDefaultsStorageKey<std::optional<URL>>::userDefaults(vx::VXUserDefaults::OutsideKey::documentsDefaultFolder));
        // The true argument marks a directory, so the stored text gains a trailing slash.
        folder.setWrappedValue(URL::fileURLWithPath("/srv/docs", true));
        EXPECT_EQ(folder.wrappedValue(), URL::fileURLWithPath("/srv/docs", true));
    });
    // imagesShowNudge must be missing from the file although it was loaded earlier, because
    // loading only registered its default.
    EXPECT_EQ(linesOf({VX_PYTHON, "-c",
                       "import plistlib, sys\n"
                       "top = plistlib.load(open(sys.argv[1], 'rb'))\n"
                       "print(repr(top['customURL']))\n"
                       "print(repr(top['documentsDefaultFolder']))\n"
                       "print('imagesShowNudge' in top)\n",
                       suiteFile().string()}),
              (std::vector<std::string>{"'https://example.org/x?y=1'", "'file:///srv/docs/'", "False"}));
}

TEST_F(LiveSuite, MocksNamedLikeTheLiveSuiteLeaveItsFileAlone) {
    const auto live = vx::openSuiteOrStop(vx::appGroupSuiteName);
    vx::setSerializable(*live, std::string("live"), "k");
    // Snapshot of the file, to show afterwards that the mocks never touched it.
    const std::string before = vx::test::readText(suiteFile());

    vx::MockUserDefaults first{std::string(vx::appGroupSuiteName)};
    // A mock bearing the suite's name starts empty rather than seeing the live value of "k".
    EXPECT_EQ(first.object("k"), std::nullopt);
    vx::setSerializable(first, std::string("mock"), "k");
    vx::MockUserDefaults second{std::string(vx::appGroupSuiteName)};
    // A second mock with the same name does not see the first mock's write, so same-named mocks
    // share no values.
    EXPECT_EQ(second.object("k"), std::nullopt);
    second.remove("k");

    EXPECT_EQ(vx::test::readText(suiteFile()), before);
    EXPECT_EQ(vx::serializableValue<std::string>(*live, "k"), "live");
    // The suite's file and its lock file, nothing else.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.path() / "preferences"),
                            std::filesystem::directory_iterator()),
              2);
}

TEST_F(LiveSuite, RegisteringWritesNothingToTheSuitesFile) {
    const auto live = vx::openSuiteOrStop(vx::appGroupSuiteName);
    // The registered default is what the getter returns, yet no file appears.
    vx::registerSerializable(*live, true, "flag");
    EXPECT_EQ(vx::serializableValue<bool>(*live, "flag"), true);
    EXPECT_FALSE(std::filesystem::exists(suiteFile()));
}

TEST_F(LiveSuite, LiveAndPreviewShareOneStoreOfTheAppGroupSuite) {
    // Asking twice for the live default must give the same pointer, and the preview context must
    // get that same store.
    const auto live = vx::deps::defaultValue<vx::UserDefaultsKey>(vx::deps::DependencyContext::live);
    EXPECT_EQ(vx::deps::defaultValue<vx::UserDefaultsKey>(vx::deps::DependencyContext::live), live);
    EXPECT_EQ(vx::deps::defaultValue<vx::UserDefaultsKey>(vx::deps::DependencyContext::preview), live);
    // The store must be file-backed and point at the fixture's file, which shows it follows
    // XDG_CONFIG_HOME.
    const auto* file = dynamic_cast<vx::defaults::FileUserDefaults*>(live.get());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->path(), suiteFile().string());
}

namespace {

// Polls `done` for up to a second.
bool within1s(const std::function<bool()>& done) {
    // steady_clock keeps wall-clock changes from stretching or cutting the wait; done is tested
    // before each deadline check, so a condition met just in time still counts.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace

// Another process of the application writes the suite: the getters see it at once, the subjects and shared
// values within a second, and a later save keeps what the other process wrote.
TEST_F(LiveSuite, ValuesFollowWhatAnotherProcessWrites) {
    using List = std::vector<std::string>;
    // The tool runs as a separate process; empty output from a write is taken as success.
    const auto live = vx::openSuiteOrStop(vx::appGroupSuiteName);
    const auto write = [&](const std::string& key, const std::string& json) {
        return linesOf({VX_DEFAULTS_TOOL, std::string(vx::appGroupSuiteName), "write", key, json});
    };
    vx::deps::withDependencies([&](vx::deps::DependencyValues& values) { values.set(vx::userDefaults, live); }, [&] {
        const vx::DefaultsValue<bool> flag("shortcutDisabled", false);
        // Records every value the flag's publisher emits, starting with the current false.
        vx::test::Recorder<bool> sent(flag.projectedValue());
        const vx::shared_state::Shared<List> blocked(
            List{"com.apple.keychainaccess"},
            vx::UserDefaultsStorageKey<List>::userDefaults(vx::VXUserDefaults::Key::blacklistItems));
        const vx::shared_state::Shared<storedtypes::Level> level(
            storedtypes::Level::debug, vx::UserDefaultsStorageKey<storedtypes::Level>::userDefaultsKey("logLevel"));

        ASSERT_TRUE(write("shortcutDisabled", "true").empty());
        // The getter reads the store directly, so the new value shows at once, while the publisher
        // gets up to a second.
        EXPECT_TRUE(flag.wrappedValue()) << "at once, with no notification needed";
        EXPECT_TRUE(within1s([&] { return sent.values() == std::vector<bool>{false, true}; }));

        // The coded list of ["org.example.vault", "org.example.notes"], as a binary property list.
        const vx::Data coded = vx::plist::writeBinary(vx::plist::Value(vx::plist::Array{"org.example.vault", "org.example.notes"}));
        // Python turns the hex of the encoded bytes into base64, the form the tool takes inside a
        // "$data" object.
        const std::string base64 = linesOf({VX_PYTHON, "-c", "import base64, sys; print(base64.b64encode(bytes.fromhex(sys.argv[1])).decode())",
                                            [&] {
                                                // Each byte becomes two lowercase hex digits, high
                                                // nibble first: byte 0xA5 gives "a5".
                                                std::string hex;
                                                for (const std::uint8_t byte : coded) {
                                                    const char digits[] = "0123456789abcdef";
                                                    hex += digits[byte >> 4];
                                                    hex += digits[byte & 15];
                                                }
                                                return hex;
                                            }()}).at(0);
        // The list is written as data holding a binary property list, which the Shared list must
        // decode within a second.
        ASSERT_TRUE(write("blacklistItems", R"({"$data":")" + base64 + R"("})").empty());
        EXPECT_TRUE(within1s([&] { return blocked.wrappedValue() == List{"org.example.vault", "org.example.notes"}; }));
        // withLock changes the list in place and saves it; the file must then hold the two entries
        // from the other process plus the new one, so the save did not restore a stale copy.
        blocked.withLock([](List& list) { list.push_back("org.example.mail"); });
        EXPECT_EQ(linesOf({VX_PYTHON, "-c",
                           "import plistlib, sys; print(plistlib.loads(plistlib.load(open(sys.argv[1], 'rb'))['blacklistItems']))",
                           suiteFile().string()}),
                  std::vector<std::string>{"['org.example.vault', 'org.example.notes', 'org.example.mail']"});

        // The key is given by its plain string here, and the JSON string "warning" must arrive as
        // Level::warning.
        ASSERT_TRUE(write("logLevel", "\"warning\"").empty());
        EXPECT_TRUE(within1s([&] { return level.wrappedValue() == storedtypes::Level::warning; }));
    });
}

TEST(LiveSuiteDeathTest, AnInvalidSuiteNameStopsTheProcess) {
    // The threadsafe style runs the death statement in a freshly started copy of the test binary
    // instead of a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A suite name with a parent-directory part must make openSuiteOrStop end the process with
    // this message instead of returning a store.
    EXPECT_DEATH(vx::openSuiteOrStop("../escape"), "cannot open the user-defaults suite \"../escape\"");
}
