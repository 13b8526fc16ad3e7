/*
 * Tests how the resource bundle is located and opened. A probe program installed into a temporary
 * tree reports which candidate folder it chose. searchResourceBundle is driven with hand-made
 * candidate lists to check the reason it records for each rejected candidate. The process-wide
 * resourceBundle accessor is checked to search only once, however many threads ask. makeBundle,
 * writeText and validInfo build bundles ranging from a good Info.json to absent, malformed or
 * wrongly typed ones, and the last test installs the assets component with CMake and checks the
 * installed JSON files.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "AssetsTestSupport.hpp"
#include "Assets/ColorTable.hpp"
#include "Assets/resource_bundle_accessor.hpp"
#include "bundle/ExecutableLocation.hpp"
#include "support/concurrency/RunWithin.hpp"
#include "support/files/TemporaryFolder.hpp"

namespace vx {
namespace {

namespace fs = std::filesystem;
using test::makeBundle;
using test::TemporaryFolder;
using test::validInfo;
using test::writeText;

// A tree with the probe at prefix/bin/probe: candidate (1) is prefix/share/vorta, (3) prefix/bin.
class SearchTree : public ::testing::Test {
protected:
    // The probe must sit at prefix/bin so that first() and third() are the candidates derived from
    // its location.
    fs::path program() const { return folder / "prefix/bin/probe"; }
    fs::path first() const { return folder / "prefix/share/vorta/App_Assets.bundle"; }
    fs::path third() const { return folder / "prefix/bin/App_Assets.bundle"; }

    // Runs the probe in bundle mode with the temporary folder as working folder and returns the
    // path it reports. On any output other than one line it records a failure and returns an empty
    // string, so the caller's comparison fails instead of parsing unexpected output.
    std::string found() {
        test::ProbeRun run = test::runProbe(program(), "bundle", folder.path());
        EXPECT_EQ(run.exitStatus, 0);
        if (run.lines.size() != 1) {
            ADD_FAILURE() << "probe said " << ::testing::PrintToString(run.lines);
            return "";
        }
        nlohmann::json out = nlohmann::json::parse(run.lines[0]);
        // A single search must have produced the answer, whichever candidate won.
        EXPECT_EQ(out["searches"], 1);
        return out["bundle"];
    }

    TemporaryFolder folder;
};

// One layout of the tree. build receives the paths of candidates (1) and (3) and creates whatever
// the case needs, and foundAtFirst says which of the two the probe must report.
struct TreeCase {
    const char* name;
    std::function<void(const fs::path& first, const fs::path& third)> build;
    bool foundAtFirst;
};

TEST_F(SearchTree, FindsTheFirstCandidateThatOpens) {
    // Creates only the share folder, so a case can put a file or a link where the bundle folder
    // would be.
    auto shareOnly = [](const fs::path& first) { fs::create_directories(first.parent_path()); };
    const TreeCase cases[] = {
        {"bundles at (1) and (3)",
         [](const fs::path& first, const fs::path& third) {
             makeBundle(first, validInfo);
             makeBundle(third, validInfo);
         },
         true},
        {"(1) without Info.json",
         [](const fs::path& first, const fs::path& third) {
             makeBundle(first, std::nullopt);
             makeBundle(third, validInfo);
         },
         false},
        {"(1) with a malformed Info.json",
         [](const fs::path& first, const fs::path& third) {
             // The text ends after a comma, so Info.json exists but does not parse.
             makeBundle(first, R"({"formatVersion": 1,)");
             makeBundle(third, validInfo);
         },
         false},
        {"(1) with formatVersion 2",
         [](const fs::path& first, const fs::path& third) {
             makeBundle(first, R"({"formatVersion": 2, "name": "App_Assets"})");
             makeBundle(third, validInfo);
         },
         false},
        {"(1) is a file",
         [&](const fs::path& first, const fs::path& third) {
             shareOnly(first);
             writeText(first, validInfo);
             makeBundle(third, validInfo);
         },
         false},
        {"(1) is a dangling link",
         [&](const fs::path& first, const fs::path& third) {
             shareOnly(first);
             // The link points to a folder named gone that is never created, so following it
             // fails.
             fs::create_directory_symlink(first.parent_path() / "gone", first);
             makeBundle(third, validInfo);
         },
         false},
        {"(1) absent, (3) a link to a valid bundle",
         [](const fs::path&, const fs::path& third) {
             // Resolved from prefix/bin, the relative link leads to prefix/elsewhere, where the
             // real bundle lies. The probe must report the link's own path, not its target.
             makeBundle(third.parent_path().parent_path() / "elsewhere/App_Assets.bundle", validInfo);
             fs::create_directory_symlink("../elsewhere/App_Assets.bundle", third);
         },
         false},
    };
    for (const TreeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty prefix, which also deletes the probe, so the probe is
        // installed again before the case builds its tree.
        fs::remove_all(folder / "prefix");
        test::installProbe(program());
        c.build(first(), third());
        EXPECT_EQ(found(), (c.foundAtFirst ? first() : third()).string());
    }
}

TEST_F(SearchTree, NeverTheWorkingFolderNorArgv0) {
    test::installProbe(program());
    // Bundles in the working folder and in a tree that argv[0] names, none where the program lies.
    makeBundle(folder / "work/App_Assets.bundle", validInfo);
    makeBundle(folder / "decoy/bin/App_Assets.bundle", validInfo);
    makeBundle(folder / "decoy/share/vorta/App_Assets.bundle", validInfo);
    // The last argument replaces argv[0] with a path into the decoy tree, yet the search must
    // still start from the probe's real location.
    test::ProbeRun run = test::runProbe(program(), "bundle", folder / "work", (folder / "decoy/bin/probe").string());
    // With no candidate beside the program, the accessor aborts after printing the fatal line and
    // one line per candidate.
    EXPECT_TRUE(run.aborted);
    ASSERT_EQ(run.lines.size(), 4u) << ::testing::PrintToString(run.lines);
    EXPECT_EQ(run.lines[0], "Assets/resource_bundle_accessor: Fatal error: unable to find bundle named App_Assets");
    // Every place tried is named, also the folders that do not exist.
    EXPECT_EQ(run.lines[1], "  (1) " + first().string() + ": absent");
    // Candidates (1) and (2) name the same folder here, as the candidates test below also shows.
    EXPECT_EQ(run.lines[2], "  (2) " + first().string() + ": absent");
    EXPECT_EQ(run.lines[3], "  (3) " + third().string() + ": absent");
}

TEST(ResourceBundleSearch, SaysWhyEachCandidateFailed) {
    TemporaryFolder folder;
    makeBundle(folder / "noInfo/App_Assets.bundle", std::nullopt);
    makeBundle(folder / "malformed/App_Assets.bundle", "{\"formatVersion\": 1,\n  oops}");
    makeBundle(folder / "notObject/App_Assets.bundle", "[1]");
    makeBundle(folder / "version/App_Assets.bundle", R"({"formatVersion": "1"})");
    makeBundle(folder / "noVersion/App_Assets.bundle", R"({"name": "App_Assets"})");
    makeBundle(folder / "infoFolder/App_Assets.bundle/Info.json", std::nullopt);
    fs::create_directories(folder / "file");
    writeText(folder / "file/App_Assets.bundle", validInfo);
    fs::create_directories(folder / "empty");
    makeBundle(folder / "good/App_Assets.bundle", validInfo);
    makeBundle(folder / "later/App_Assets.bundle", validInfo);

    // Order matters here: the search stops at good, so later, though valid, must not appear among
    // the tried entries.
    std::vector<fs::path> candidates = {
        folder / "missing", folder / "empty",      folder / "file",       folder / "noInfo",
        folder / "malformed", folder / "notObject", folder / "version",  folder / "noVersion",
        folder / "infoFolder", folder / "good",     folder / "later"};
    ResourceBundleSearch search = searchResourceBundle(candidates);
    ASSERT_TRUE(search.bundle.has_value());
    EXPECT_EQ(search.bundle->bundlePath(), folder / "good/App_Assets.bundle");
    // Numbering is one-based in candidate order. Byte 23 is the zero-based offset of the o in
    // oops, the first character that cannot follow the comma. A formatVersion given as text and a
    // missing one get the same message, and an Info.json that is a folder counts as unreadable.
    std::vector<std::string> expected = {
        "(1) " + (folder / "missing/App_Assets.bundle").string() + ": absent",
        "(2) " + (folder / "empty/App_Assets.bundle").string() + ": absent",
        "(3) " + (folder / "file/App_Assets.bundle").string() + ": not a directory",
        "(4) " + (folder / "noInfo/App_Assets.bundle").string() + ": no Info.json",
        "(5) " + (folder / "malformed/App_Assets.bundle").string() + ": Info.json malformed at byte 23",
        "(6) " + (folder / "notObject/App_Assets.bundle").string() + ": Info.json is not a JSON object",
        "(7) " + (folder / "version/App_Assets.bundle").string() + ": Info.json has another formatVersion than 1",
        "(8) " + (folder / "noVersion/App_Assets.bundle").string() + ": Info.json has another formatVersion than 1",
        "(9) " + (folder / "infoFolder/App_Assets.bundle").string() + ": Info.json unreadable",
    };
    EXPECT_EQ(search.tried, expected);

    // An empty candidate list yields no bundle rather than an error.
    EXPECT_FALSE(searchResourceBundle({}).bundle.has_value());
}

TEST(ResourceBundleSearch, CandidatesComeFromTheProgramsOwnFile) {
    std::vector<fs::path> candidates = resourceBundleCandidates();
    ASSERT_EQ(candidates.size(), 3u);
    // The test program's code is linked in: both name share/vorta beside the program's folder.
    EXPECT_EQ(candidates[0], executableFolder().parent_path() / "share/vorta");
    EXPECT_EQ(candidates[1], candidates[0]);
    // The third candidate is the program's own folder.
    EXPECT_EQ(candidates[2], executableFolder());
}

TEST(ResourceBundle, OneSearchAndOneBundleForEveryThread) {
    // In a fresh process: eight threads need the bundle at once, then a colour is loaded.
    TemporaryFolder folder;
    // The probe and its bundle sit together in bin, so the probe finds the bundle through its own
    // folder.
    fs::path program = test::installProbe(folder / "bin/probe");
    makeBundle(folder / "bin/App_Assets.bundle", validInfo);
    test::ProbeRun run = test::runProbe(program, "threads", folder.path());
    ASSERT_EQ(run.lines.size(), 1u) << ::testing::PrintToString(run.lines);
    // The probe reports how many searches ran and whether all eight threads saw the same bundle
    // object.
    EXPECT_EQ(nlohmann::json::parse(run.lines[0]), nlohmann::json({{"searches", 1}, {"same", true}}));

    // And in this one.
    std::vector<const Bundle*> seen(8);
    std::vector<std::function<void()>> work;
    for (std::size_t index = 0; index < seen.size(); ++index) {
        // Each thread stores the address it got, so equal addresses show one shared Bundle rather
        // than one per thread.
        work.push_back([&seen, index] { seen[index] = &resourceBundle(); });
    }
    // runWithin bounds the whole run, so a deadlock in the first search fails the test after 30
    // seconds instead of hanging it.
    test::runWithin(std::chrono::seconds(30), work);
    for (const Bundle* bundle : seen) {
        EXPECT_EQ(bundle, &resourceBundle());
    }
    // The count covers the whole process, including any earlier request for the bundle, and must
    // still be one.
    EXPECT_EQ(resourceBundleSearchCount(), 1u);
    EXPECT_EQ(resourceBundle().bundlePath(), executableFolder() / "App_Assets.bundle");
    // The colours are read from that same bundle.
    EXPECT_EQ(resourceColors().size(), ColorTable::read(resourceBundle()).size());
    // Loading the colours must not start another search.
    EXPECT_EQ(resourceBundleSearchCount(), 1u);
}

TEST(ResourceBundle, InstallsUnderSharePrefix) {
    TemporaryFolder prefix;
    // The paths are wrapped in single quotes for the shell and the install output is discarded. A
    // non-zero status fails the test and shows the command.
    std::string command = std::string("'") + VX_CMAKE_COMMAND + "' --install '" + VX_BUILD_FOLDER +
                          "' --component assets --prefix '" + prefix.path().string() + "' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    fs::path bundle = prefix / "share/vorta/App_Assets.bundle";
    std::optional<nlohmann::json> info = readJSONFile(bundle / "Info.json");
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(*info, nlohmann::json::parse(R"({"formatVersion": 1, "name": "App_Assets", "developmentLanguage": "en"})"));
    std::optional<nlohmann::json> colors = readJSONFile(bundle / "Colors.json");
    ASSERT_TRUE(colors.has_value());
    EXPECT_EQ((*colors)["formatVersion"], 1);
    ASSERT_EQ((*colors)["colors"].size(), 183u);
    // Every colour entry must have exactly two appearances, light and dark, each a text that
    // parseRgba accepts.
    for (const auto& [name, entry] : (*colors)["colors"].items()) {
        EXPECT_EQ(entry.size(), 2u) << name;
        for (const char* appearance : {"light", "dark"}) {
            EXPECT_TRUE(entry[appearance].is_string() && parseRgba(entry[appearance].get<std::string>()))
                << name << " " << appearance;
        }
    }
    // The installed folder must also open as a Bundle.
    EXPECT_TRUE(Bundle::open(bundle).has_value());
}

}  // namespace
}  // namespace vx
