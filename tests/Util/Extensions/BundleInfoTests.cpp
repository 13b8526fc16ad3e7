/*
 * Tests how a Bundle reads Info.json from a folder: its name, display name, identifier and other
 * keys. A per-locale entry under "localizations" wins over the top-level value. A missing file,
 * malformed JSON or non-text values give empty results instead of failing. Each case writes the
 * file into a fresh TemporaryFolder and sets the default locale through ScopedDefaultLocale before
 * it builds the Bundle. MainBundleTest copies a probe program into folder layouts it builds and
 * runs it under /usr/bin/env with a chosen working folder and locale, then reads one JSON line of
 * its output. That checks the main bundle is found from the executable's own folder, through a
 * symlink, or under prefix/share, and never from the working folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Util/Extensions/AppVersion.hpp"
#include "Util/Extensions/Ext+Bundle.hpp"
#include "bundle/Bundle.hpp"
#include "bundle/ExecutableLocation.hpp"
#include "support/files/TemporaryFolder.hpp"
#include "support/icu/ScopedDefaultLocale.hpp"
#include "support/xvfb/ChildProcess.hpp"

namespace vx {
namespace {

namespace fs = std::filesystem;
using test::TemporaryFolder;
using test::writeText;
using vx::testing::ScopedDefaultLocale;

// Holds every key the tests read, plus three localizations: "de", a narrower "de-AT" that
// overrides only the display name, and "fr", which is not an object, so the tests can see which
// entry wins and that a malformed one is skipped.
const char* const fullInfo = R"json({
    "CFBundleIdentifier": "org.example.Tool",
    "CFBundleName": "Tool",
    "CFBundleDisplayName": "Tool Display",
    "CFBundleShortVersionString": "3.4",
    "CFBundleVersion": "120",
    "localizations": {
        "de": {"CFBundleDisplayName": "Werkzeug", "CFBundleShortVersionString": "3,4"},
        "de-AT": {"CFBundleDisplayName": "Werkzeug (AT)"},
        "fr": "not an object"
    }
})json";

// One expectation row: the text written as Info.json, the default locale set before the Bundle is
// made, and what name, displayName and bundleIdentifier must return. The identifier is optional
// because a missing or non-text value yields nullopt, not an empty string.
struct InfoCase {
    const char* name;
    const char* info;  // nullptr: no Info.json at all
    const char* locale;
    std::string bundleName;
    std::string displayName;
    std::optional<std::string> identifier;
};

TEST(BundleInfo, NameAndDisplayNameFromInfoJson) {
    // In de_AT the "de-AT" entry beats "de", giving "Werkzeug (AT)". In fr_FR the non-object entry
    // is skipped and the top-level "Tool Display" is used. A display name found only under "de" is
    // still found.
    const InfoCase cases[] = {
        {"full, English", fullInfo, "en_US", "Tool", "Tool Display", "org.example.Tool"},
        {"full, German", fullInfo, "de_DE", "Tool", "Werkzeug", "org.example.Tool"},
        {"full tag first", fullInfo, "de_AT", "Tool", "Werkzeug (AT)", "org.example.Tool"},
        {"localisation not an object", fullInfo, "fr_FR", "Tool", "Tool Display", "org.example.Tool"},
        {"only the unlocalised display name", R"({"CFBundleDisplayName": "Plain"})", "de_DE", "", "Plain", std::nullopt},
        {"only a localised display name", R"({"localizations": {"de": {"CFBundleDisplayName": "Nur DE"}}})", "de_DE", "",
         "Nur DE", std::nullopt},
        {"values that are no texts", R"({"CFBundleName": 5, "CFBundleDisplayName": ["x"], "CFBundleIdentifier": true})",
         "en_US", "", "", std::nullopt},
        {"malformed JSON", R"({"CFBundleName": "Tool",)", "en_US", "", "", std::nullopt},
        {"not an object", R"(["CFBundleName", "Tool"])", "en_US", "", "", std::nullopt},
        {"no Info.json", nullptr, "en_US", "", "", std::nullopt},
    };
    for (const InfoCase& c : cases) {
        // A new folder for each row, so an Info.json written for an earlier row cannot be seen in
        // the "no Info.json" row.
        TemporaryFolder folder;
        if (c.info != nullptr) {
            writeText(folder / "Info.json", c.info);
        }
        // The locale is set before the Bundle is constructed and stays in force for all of this
        // row's checks.
        ScopedDefaultLocale locale(c.locale);
        Bundle bundle(folder.path());
        EXPECT_EQ(name(bundle), c.bundleName) << c.name;
        EXPECT_EQ(displayName(bundle), c.displayName) << c.name;
        EXPECT_EQ(bundle.bundleIdentifier(), c.identifier) << c.name;
        EXPECT_EQ(bundle.bundlePath(), folder.path());
        // Even for malformed JSON, an array or no file at all, infoDictionary is an object, so
        // indexing it by key never hits a non-object value.
        EXPECT_TRUE(bundle.infoDictionary().is_object()) << c.name;
    }
}

TEST(BundleInfo, LookupPrefersTheLocalisedValue) {
    TemporaryFolder folder;
    writeText(folder / "Info.json", fullInfo);
    ScopedDefaultLocale locale("de_DE");
    Bundle bundle(folder.path());
    // de_DE picks the "de" entry, whose "3,4" replaces the top-level "3.4". CFBundleVersion has no
    // "de" entry and falls back to "120". An unknown key gives a null json value rather than
    // throwing.
    EXPECT_EQ(bundle.objectForInfoDictionaryKey("CFBundleShortVersionString"), "3,4");
    EXPECT_EQ(bundle.objectForInfoDictionaryKey("CFBundleVersion"), "120");
    EXPECT_TRUE(bundle.objectForInfoDictionaryKey("NoSuchKey").is_null());
}

TEST(BundleInfo, MachineIsTheHardwareName) {
    std::string machine = AppVersion::machine();
    EXPECT_FALSE(machine.empty());
    // Rules out the "N/A" text as well as the empty string, so a machine name that could not be
    // read fails here.
    EXPECT_NE(machine, "N/A");
}

TEST(BundleInfo, ExecutableFolderHoldsTheTestProgram) {
    // executableFolder must be exactly the parent of executablePath, which points at this test
    // binary as an absolute path that exists.
    EXPECT_EQ(executablePath().parent_path(), executableFolder());
    EXPECT_TRUE(fs::exists(executablePath()));
    EXPECT_TRUE(executablePath().is_absolute());
}

// The build writes the helper's own information beside it.
TEST(BundleInfo, TheHelpersInfoJson) {
    // VX_HELPER_FOLDER comes from the build as a macro. Only the identifier and name are fixed
    // here; the version texts are just required to be non-empty strings.
    Bundle helper{fs::path(VX_HELPER_FOLDER)};
    EXPECT_EQ(helper.bundleIdentifier(), "com.morvane.Vorta.PasteboardInteractionCLI");
    EXPECT_EQ(name(helper), "PasteboardInteractionCLI");
    for (const char* key : {"CFBundleShortVersionString", "CFBundleVersion"}) {
        const auto& value = helper.objectForInfoDictionaryKey(key);
        // ASSERT ends the test before get<std::string>() is called on a value that is not a
        // string.
        ASSERT_TRUE(value.is_string()) << key;
        EXPECT_FALSE(value.get<std::string>().empty()) << key;
    }
}

// The main bundle, seen by a small program copied into folders of the test's making.
class MainBundleTest : public ::testing::Test {
protected:
    // Copies the probe to `folder/relative`, with `info` as Info.json beside it when given.
    fs::path install(const fs::path& relative, const char* info) {
        fs::path program = folder / relative;
        // create_directories makes every missing level, for example app and app/bin for
        // "app/bin/tool". copy_file with default options fails if the target exists, so each
        // relative path can be installed only once per fixture.
        fs::create_directories(program.parent_path());
        fs::copy_file(VX_BUNDLE_INFO_PATH, program);
        if (info != nullptr) {
            // Info.json goes in the same folder as the program, which
            // VersionTextsFromTheProgramsOwnFolder expects to become bundlePath.
            writeText(program.parent_path() / "Info.json", info);
        }
        return program;
    }

    // Runs the probe from `workingFolder` with LANG, LC_ALL and LC_MESSAGES at `locale`.
    nlohmann::json run(const fs::path& program, const fs::path& workingFolder, const std::string& locale = "C") {
        // env -C switches to workingFolder before it starts the probe, so the probe's working
        // folder differs from its own folder. All three locale variables are set because LC_ALL
        // outranks LANG, which keeps one locale in force whichever variable is read.
        test::ChildProcess child({"/usr/bin/env", "-C", workingFolder.string(), program.string()},
                                 {"LANG=" + locale, "LC_ALL=" + locale, "LC_MESSAGES=" + locale});
        std::optional<std::string> line = child.readLine();
        // Waits for the probe to exit before returning, so no run overlaps the next one or
        // outlives the folders it uses.
        child.wait();
        EXPECT_TRUE(line.has_value());
        // An empty object when nothing was printed lets the caller's key checks fail one by one.
        // parse still throws if the line is not JSON.
        return line ? nlohmann::json::parse(*line) : nlohmann::json::object();
    }

    TemporaryFolder folder;
};

TEST_F(MainBundleTest, VersionTextsFromTheProgramsOwnFolder) {
    fs::path program = install("app/bin/tool", fullInfo);
    fs::create_directory(folder / "elsewhere");
    nlohmann::json info = run(program, folder / "elsewhere");
    // bundlePath is the program's own folder app/bin, not the "elsewhere" working folder.
    EXPECT_EQ(info["bundlePath"], (folder / "app/bin").string());
    EXPECT_EQ(info["identifier"], "org.example.Tool");
    // fullVersion is the short version, a space, then the build number in parentheses: "3.4" and
    // "120" give "3.4 (120)".
    EXPECT_EQ(info["fullVersion"], "3.4 (120)");
    EXPECT_EQ(info["name"], "Tool");
    EXPECT_EQ(info["displayName"], "Tool Display");
    // The locale entry through LANG; the localised short version wins.
    nlohmann::json german = run(program, folder / "elsewhere", "de_DE.UTF-8");
    EXPECT_EQ(german["displayName"], "Werkzeug");
    EXPECT_EQ(german["fullVersion"], "3,4 (120)");
    // de_AT takes the display name from the narrower "de-AT" entry rather than "de".
    EXPECT_EQ(run(program, folder / "elsewhere", "de_AT.UTF-8")["displayName"], "Werkzeug (AT)");
}

TEST_F(MainBundleTest, MissingOrMalformedInformationIsEmpty) {
    // Three inputs that leave both version keys unset: only a name, broken JSON, and no file at
    // all.
    for (const char* info : {R"({"CFBundleName": "Tool"})", "{not json", static_cast<const char*>(nullptr)}) {
        TemporaryFolder place;
        // Each round gets its own folder, so one round's Info.json cannot be seen by the next. The
        // path is made relative to folder because install() joins it onto folder.
        fs::path relative = fs::relative(place.path(), folder.path()) / "tool";
        nlohmann::json out = run(install(relative, info), folder.path());
        // An empty short version and an empty build number still keep the separator, giving " ()".
        EXPECT_EQ(out["fullVersion"], " ()");
        EXPECT_EQ(out["shortVersion"], "");
        EXPECT_EQ(out["buildNumber"], "");
        // A missing identifier is null, while the version texts are empty strings.
        EXPECT_TRUE(out["identifier"].is_null());
    }
}

TEST_F(MainBundleTest, InstalledLayoutUnderShare) {
    // No Info.json beside the program, so the probe must find the one under prefix/share/tool.
    fs::path program = install("prefix/bin/tool", nullptr);
    fs::create_directories(folder / "prefix/share/tool");
    writeText(folder / "prefix/share/tool/Info.json", R"({"CFBundleName": "Installed", "CFBundleVersion": "7"})");
    nlohmann::json info = run(program, folder.path());
    EXPECT_EQ(info["bundlePath"], (folder / "prefix/share/tool").string());
    EXPECT_EQ(info["name"], "Installed");
    // Only CFBundleVersion is set, so fullVersion is an empty short version followed by " (7)".
    EXPECT_EQ(info["fullVersion"], " (7)");
}

TEST_F(MainBundleTest, FoundThroughALinkAndNeverFromTheWorkingFolder) {
    fs::path program = install("app/bin/tool", fullInfo);
    fs::create_directories(folder / "links");
    // links/tool is a symlink to the real program, so the probe must resolve the link and use
    // app/bin.
    fs::create_symlink(program, folder / "links/tool");
    // A decoy in the working folder and beside the link.
    writeText(folder / "links/Info.json", R"({"CFBundleName": "Decoy", "CFBundleVersion": "666"})");
    // The working folder is also the link's folder, and both hold the decoy, so reading "Tool" and
    // "3.4 (120)" shows neither was used.
    nlohmann::json info = run(folder / "links/tool", folder / "links");
    EXPECT_EQ(info["name"], "Tool");
    EXPECT_EQ(info["fullVersion"], "3.4 (120)");

    // A program with no Info.json of its own, run from the decoy folder, must get empty values
    // rather than the decoy's.
    fs::path bare = install("bare/tool", nullptr);
    nlohmann::json fromDecoyFolder = run(bare, folder / "links");
    EXPECT_EQ(fromDecoyFolder["name"], "");
    EXPECT_EQ(fromDecoyFolder["fullVersion"], " ()");
}

}  // namespace
}  // namespace vx
