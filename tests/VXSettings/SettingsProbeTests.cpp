// The stored settings on the live suite, as other processes see them: the probe and Python's plistlib.

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "VXDependencies/Dep+UserDefaults.hpp"
#include "VXDependencies/ToolRun.hpp"
#include "VXSettings/VXUserDefaults+Settings.hpp"
#include "dependencies/WithDependencies.hpp"
#include "support/files/TemporaryFolder.hpp"
#include "support/xvfb/ChildProcess.hpp"

namespace VX = vx::VXUserDefaults;
using Lines = std::vector<std::string>;

namespace {

// Every test gets a private XDG_CONFIG_HOME, so the live suite's file lives in its temporary folder.
class SettingsOnTheLiveSuite : public ::testing::Test {
protected:
    // The suite's file sits under preferences in the per-test config folder, named after the
    // app-group suite with a .plist extension. The probe, Python and the live suite all use this
    // one path.
    std::filesystem::path suiteFile() const {
        return folder_.path() / "preferences" / (std::string(vx::appGroupSuiteName) + ".plist");
    }

    // Runs the settings tool with `arguments` and returns its output lines. The tool's path is put
    // first, so the list becomes its whole command line. A run that exits with a failing status
    // shows up as a line such as <status 2>, as the rows below expect.
    static Lines probe(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), VX_SETTINGS_TOOL);
        return toolrun::linesOf(std::move(arguments));
    }

    // Python's view of the suite: each key and the tree inside its data, sorted by key.
    Lines storedTrees() const {
        // Values that are bytes are the binary property lists of coded settings and are loaded a
        // second time, so the line shows their tree. Other values, such as the autostart number,
        // print as stored.
        return toolrun::linesOf({VX_PYTHON, "-c",
                                 "import plistlib, sys\n"
                                 "top = plistlib.load(open(sys.argv[1], 'rb'))\n"
                                 "for key in sorted(top):\n"
                                 "    value = top[key]\n"
                                 "    print(key, repr(plistlib.loads(value) if isinstance(value, bytes) else value))\n",
                                 suiteFile().string()});
    }

    // Another program of the suite writes its file, as every writer of a suite does: under the flock of the
    // folder and then of the lock file, replacing the file, then raising the change counter at the lock
    // file's start. `key` holds the binary property list of the Python `tree`.
    void writeFromPython(const std::string& key, const std::string& tree) const {
        // The preferences folder must exist before the script opens it to take the folder lock.
        std::filesystem::create_directories(suiteFile().parent_path());
        // The script prints nothing on success, so expecting no lines also catches a Python
        // traceback. The counter is eight native-endian bytes at offset zero. A new, empty lock
        // file reads as 0 and gets 1, and 2**64 - 1 wraps to 0. The folder's flock is held until
        // the Python process exits.
        EXPECT_EQ(toolrun::linesOf({VX_PYTHON, "-c",
                                    "import fcntl, os, plistlib, struct, sys\n"
                                    "path = sys.argv[1]\n"
                                    "folder = os.open(os.path.dirname(path), os.O_RDONLY | os.O_DIRECTORY)\n"
                                    "fcntl.flock(folder, fcntl.LOCK_EX)\n"
                                    "lock = os.open(path + '.lock', os.O_RDWR | os.O_CREAT, 0o600)\n"
                                    "fcntl.flock(lock, fcntl.LOCK_EX)\n"
                                    "top = plistlib.load(open(path, 'rb')) if os.path.exists(path) else {}\n"
                                    "top[sys.argv[2]] = plistlib.dumps(eval(sys.argv[3]), fmt=plistlib.FMT_BINARY)\n"
                                    "with open(path + '.new', 'wb') as f:\n"
                                    "    plistlib.dump(top, f, fmt=plistlib.FMT_BINARY)\n"
                                    "os.replace(path + '.new', path)\n"
                                    "counter = os.pread(lock, 8, 0)\n"
                                    "counter = struct.unpack('=Q', counter)[0] if len(counter) == 8 else 0\n"
                                    "os.pwrite(lock, struct.pack('=Q', (counter + 1) % 2**64), 0)\n"
                                    "fcntl.flock(lock, fcntl.LOCK_UN)\n",
                                    suiteFile().string(), key, tree}),
                  Lines{});
    }

    // Declared before configHome_, so it exists when that member reads its path, and it is
    // destroyed only after the variable is restored.
    vx::test::TemporaryFolder folder_;
    vx::test::ScopedEnvironment configHome_{"XDG_CONFIG_HOME", folder_.path().string()};
};

}  // namespace

// First the reads of an empty suite, then images the probe must reject, then writes that must read
// back in their coded form and land in the file as Python sees it.
TEST_F(SettingsOnTheLiveSuite, TheProbeReadsAndWritesEverySettingAsItsCodedForm) {
    struct Row {
        std::vector<std::string> arguments;
        Lines expected;
    };
    const std::vector<Row> rows = {
        // Nothing stored: the defaults.
        {{"get", "appQuitMode"}, {R"({"ask":{}})"}},
        {{"get", "autostartMode"}, {"1"}},
        {{"get", "documentsDefaultFolder"}, {R"({"state":0})"}},
        {{"get", "helperMode"}, {R"({"useHelper":{}})"}},
        {{"get", "pdfMechanism"}, {R"({"ask":{}})"}},
        // Images that do not decode: status 2, nothing written.
        {{"set", "appQuitMode", R"({"alwaysUse":{"_0":{}}})"}, {"<status 2>"}},
        {{"set", "appQuitMode", R"({"ask":1})"}, {"<status 2>"}},
        {{"set", "appQuitMode", R"([{"ask":{}}])"}, {"<status 2>"}},
        {{"set", "pdfMechanism", R"({"alwaysUse":{}})"}, {"<status 2>"}},
        {{"set", "helperMode", R"({"useHelper":{},"openInApp":{}})"}, {"<status 2>"}},
        {{"set", "documentsDefaultFolder", R"({"state":"1"})"}, {"<status 2>"}},
        {{"set", "documentsDefaultFolder", R"({"state":1,"directoryURL":"file:///x/"})"}, {"<status 2>"}},
        {{"set", "documentsDefaultFolder", R"({"state":1,"directoryURL":{"relative":""}})"}, {"<status 2>"}},
        {{"set", "autostartMode", "0"}, {"<status 2>"}},
        {{"set", "autostartMode", "3"}, {"<status 2>"}},
        {{"set", "autostartMode", R"("2")"}, {"<status 2>"}},
        {{"set", "autostartMode", "not json"}, {"<status 2>"}},
    };
    // Each row runs its own probe process, and the message names the command and setting of a
    // failing row.
    for (const Row& row : rows) {
        EXPECT_EQ(probe(row.arguments), row.expected) << row.arguments[0] << " " << row.arguments[1];
    }
    // None of the rejected sets may have created the suite file, not even an empty one.
    EXPECT_FALSE(std::filesystem::exists(suiteFile()));

    const std::vector<Row> writes = {
        {{"set", "appQuitMode", R"({"alwaysUse":{"_0":{"quit":{}}}})"}, {}},
        {{"set", "autostartMode", "2"}, {}},
        {{"set", "documentsDefaultFolder",
          R"({"state":1,"directoryURL":{"relative":"My%20Documents/","base":{"relative":"file:///home/u/"}}})"},
         {}},
        {{"set", "helperMode", R"({"openInApp":{}})"}, {}},
        {{"set", "pdfMechanism", R"({"alwaysUse":{"_0":{"documentTranslation":{}}}})"}, {}},
        {{"get", "appQuitMode"}, {R"({"alwaysUse":{"_0":{"quit":{}}}})"}},
        {{"get", "autostartMode"}, {"2"}},
        {{"get", "documentsDefaultFolder"}, {R"({"state":1,"directoryURL":{"relative":"file:///home/u/My%20Documents/"}})"}},
        {{"get", "helperMode"}, {R"({"openInApp":{}})"}},
        {{"get", "pdfMechanism"}, {R"({"alwaysUse":{"_0":{"documentTranslation":{}}}})"}},
    };
    for (const Row& row : writes) {
        EXPECT_EQ(probe(row.arguments), row.expected) << row.arguments[0] << " " << row.arguments[1];
    }
    // Python sees the coded settings as data holding their trees, the autostart mode as the bare
    // number 2, and the folder already flattened to its absolute URL.
    EXPECT_EQ(storedTrees(), (Lines{"appQuitMode {'alwaysUse': {'_0': {'quit': {}}}}",
                                    "autostartMode 2",
                                    "documentsDefaultFolder {'state': 1, 'directoryURL': {'relative': "
                                    "'file:///home/u/My%20Documents/'}}",
                                    "helperMode {'openInApp': {}}",
                                    "pdfMechanism {'alwaysUse': {'_0': {'documentTranslation': {}}}}"}));
    // Only the owner may read and write the suite file: masking with perms::all must leave exactly
    // 0600.
    EXPECT_EQ(std::filesystem::status(suiteFile()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(SettingsOnTheLiveSuite, AValueAnotherProgramWritesIsReadAtOnce) {
    // The test's own process reads the live suite through the userDefaults dependency, which is
    // set just for the closure below.
    const auto live = vx::openSuiteOrStop(vx::appGroupSuiteName);
    vx::deps::withDependencies([&](vx::deps::DependencyValues& values) { values.set(vx::userDefaults, live); }, [&] {
        // Nothing is stored yet, so the read gives the default.
        EXPECT_EQ(VX::pdfMechanism().wrappedValue(), vx::PDFMechanismSetting::ask());
        writeFromPython("pdfMechanism", "{'alwaysUse': {'_0': {'textTranslation': {}}}}");
        // Python's write is seen by the very next read, with no reopening of the suite.
        EXPECT_EQ(VX::pdfMechanism().wrappedValue(), vx::PDFMechanismSetting::alwaysUse(vx::PDFMechanism::textTranslation));
        writeFromPython("pdfMechanism", "{'alwaysUse': {'_0': {'textTranslation': {}, 'documentTranslation': {}}}}");
        // A payload with two case keys does not decode, so the read falls back to the default
        // rather than keeping the last good value.
        EXPECT_EQ(VX::pdfMechanism().wrappedValue(), vx::PDFMechanismSetting::ask());
    });
    // Outside the closure, a separate probe process reads the value Python wrote.
    writeFromPython("pdfMechanism", "{'alwaysUse': {'_0': {'documentTranslation': {}}}}");
    EXPECT_EQ(probe({"get", "pdfMechanism"}), Lines{R"({"alwaysUse":{"_0":{"documentTranslation":{}}}})"});
}

TEST_F(SettingsOnTheLiveSuite, TheProbeWatchesASettingThatAnotherProcessSets) {
    // The watcher runs as a child process for the whole test. The test reads three lines from it
    // and then expects a clean exit.
    vx::test::ChildProcess watcher({VX_SETTINGS_TOOL, "watch", "helperMode", "3"});
    // Its first line is the current value, here the default.
    EXPECT_EQ(watcher.readLine(), R"({"useHelper":{}})");
    EXPECT_EQ(probe({"set", "helperMode", R"({"openInApp":{}})"}), Lines{});
    EXPECT_EQ(watcher.readLine(), R"({"openInApp":{}})");
    // A write from Python, following the same locking and counter steps as every writer, must
    // reach the watcher too.
    writeFromPython("helperMode", "{'useHelper': {}}");
    EXPECT_EQ(watcher.readLine(), R"({"useHelper":{}})");
    // An empty result means no status was obtained, which fails the test before the status is
    // examined.
    const std::optional<int> status = watcher.wait();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}
