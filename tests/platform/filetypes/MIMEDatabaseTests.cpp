/*
 * Checks how MIME database folders are found from the XDG base-directory variables, and how the
 * globs2 files in them map extensions to MIME types and back, including what UTType lists as its
 * extensions. PrivateDatabase points XDG_DATA_HOME at a "home" folder and XDG_DATA_DIRS at a
 * folder never created, then a "system" folder, so home's globs are read first and an absent
 * folder is passed over. Each test writes its globs2 text before calling, and a later write is
 * seen by the next lookup.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "filetypes/MIMEDatabase.hpp"
#include "filetypes/UTType.hpp"
#include "support/files/TemporaryFolder.hpp"

namespace {

using vx::filetypes::filenameExtensionsForMIMEType;
using vx::filetypes::mimeDirectories;
using vx::filetypes::mimeTypeForFilenameExtension;
using vx::test::ScopedEnvironment;
using vx::test::TemporaryFolder;
using Paths = std::vector<std::filesystem::path>;

TEST(MIMEDirectories, FollowTheBaseDirectoryRules) {
    struct Case {
        const char* label;
        std::optional<std::string> dataHome;
        std::optional<std::string> home;
        std::optional<std::string> dataDirs;
        Paths expected;
    };
    // In the last case XDG_DATA_HOME is relative and HOME unset, so no user folder appears; of
    // "x:/a::b/c:/b" only /a and /b are absolute, and the empty entry is dropped.
    const std::vector<Case> cases{
        {"defaults", std::nullopt, "/home/u", std::nullopt, {"/home/u/.local/share", "/usr/local/share", "/usr/share"}},
        {"both set", "/d/home", "/home/u", "/a:/b", {"/d/home", "/a", "/b"}},
        {"empty values mean defaults", "", "/home/u", "", {"/home/u/.local/share", "/usr/local/share", "/usr/share"}},
        {"relative entries are ignored", "rel", std::nullopt, "x:/a::b/c:/b", {"/a", "/b"}},
    };
    for (const Case& c : cases) {
        ScopedEnvironment dataHome("XDG_DATA_HOME", c.dataHome);
        ScopedEnvironment home("HOME", c.home);
        ScopedEnvironment dataDirs("XDG_DATA_DIRS", c.dataDirs);
        EXPECT_EQ(mimeDirectories(), c.expected) << c.label;
    }
}

// Two private databases: the user's and one system folder.
class PrivateDatabase : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(root / "home" / "mime");
        std::filesystem::create_directories(root / "system" / "mime");
    }

    void write(const char* folder, const std::string& globs) {
        vx::test::writeText(root / folder / "mime" / "globs2", globs);
    }

    TemporaryFolder root;
    ScopedEnvironment dataHome{"XDG_DATA_HOME", (root / "home").string()};
    // The first entry is never created, so lookup must skip it and go on to system.
    ScopedEnvironment dataDirs{"XDG_DATA_DIRS", (root / "missing").string() + ":" + (root / "system").string()};
};

TEST_F(PrivateDatabase, ExtensionsFindTheirTypeInFileOrder) {
    // home is read before system, so its *.txt wins over system's text/plain at the same weight of
    // 50.
    write("home",
          "# comment\n"
          "60:text/x-mine:*.mine\n"
          "50:text/x-override:*.txt\n");
    // Only globs of the form *.ext with a plain extension count: *.tar.*, README and *.[ch] give
    // nothing, the line without fields is skipped, and ":cs" makes a glob case-sensitive, so "c"
    // and "C" find different types.
    write("system",
          "80:text/x-star:*.tar.*\n"       // not a simple glob
          "80:text/x-readme:README\n"      // a whole name, no extension
          "70:text/x-class:*.[ch]\n"
          "55:broken line without fields\n"
          "50:text/x-csrc:*.c:cs\n"
          "50:text/x-c++src:*.C:cs\n"
          "50:text/plain:*.txt\n"
          "50:text/plain:*.asc\n"
          "40:image/x-upper:*.UPR\n");
    struct Case {
        const char* extension;
        std::optional<std::string> expected;
    };
    // "TXT" and "upr" match *.txt and *.UPR, so globs without ":cs" ignore case; "h" finds nothing
    // since *.[ch] is not a plain extension.
    const std::vector<Case> cases{
        {"mine", "text/x-mine"},   {"txt", "text/x-override"}, {"TXT", "text/x-override"},
        {"asc", "text/plain"},     {"c", "text/x-csrc"},       {"C", "text/x-c++src"},
        {"upr", "image/x-upper"},  {"h", std::nullopt},        {"[ch]", std::nullopt},
        {"tar.*", std::nullopt},   {"", std::nullopt},         {"README", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mimeTypeForFilenameExtension(c.extension), c.expected) << c.extension;
    }
}

TEST_F(PrivateDatabase, ExtensionsOfATypeAreListedInFileOrderOnce) {
    write("home", "50:text/plain:*.note\n50:text/plain:*.txt\n");
    // txt appears in both files but is listed once, in its first place; *,v has no dot after the
    // star, so it adds nothing.
    write("system", "50:text/plain:*.txt\n50:text/html:*.htm\n50:text/plain:*,v\n40:text/plain:*.asc\n");
    EXPECT_EQ(filenameExtensionsForMIMEType("text/plain"), (std::vector<std::string>{"note", "txt", "asc"}));
    // UTType reads the same database; pdf and image have no globs here, so their lists are empty.
    EXPECT_EQ(vx::UTType::plainText().filenameExtensions(), (std::vector<std::string>{"note", "txt", "asc"}));
    EXPECT_EQ(vx::UTType::html().filenameExtensions(), (std::vector<std::string>{"htm"}));
    EXPECT_TRUE(vx::UTType::pdf().filenameExtensions().empty());
    EXPECT_TRUE(vx::UTType::image().filenameExtensions().empty());
}

TEST_F(PrivateDatabase, ChangesCountAtTheNextCall) {
    write("system", "50:text/plain:*.txt\n");
    EXPECT_EQ(mimeTypeForFilenameExtension("new"), std::nullopt);
    // Adds *.new to the same file; the next lookup finds it with no reload step.
    write("system", "50:text/plain:*.txt\n50:text/x-new:*.new\n");
    EXPECT_EQ(mimeTypeForFilenameExtension("new"), "text/x-new");
}

// Both variables name one empty folder, so no globs2 exists and nothing is known.
TEST(MIMEDatabase, NoDatabaseKnowsNothing) {
    TemporaryFolder empty;
    ScopedEnvironment dataHome("XDG_DATA_HOME", empty.path().string());
    ScopedEnvironment dataDirs("XDG_DATA_DIRS", empty.path().string());
    EXPECT_EQ(mimeTypeForFilenameExtension("txt"), std::nullopt);
    EXPECT_TRUE(vx::UTType::plainText().filenameExtensions().empty());
}

// The Debian database as installed: what the application sees on a plain system.
TEST(MIMEDatabase, SystemDatabaseOrder) {
    TemporaryFolder empty;
    ScopedEnvironment dataHome("XDG_DATA_HOME", empty.path().string());
    ScopedEnvironment dataDirs("XDG_DATA_DIRS", "/usr/share");
    // The user folder is empty, so only the installed files under /usr/share decide; "PDF" in
    // capitals still finds application/pdf.
    EXPECT_EQ(vx::UTType::plainText().filenameExtensions(), (std::vector<std::string>{"txt", "asc"}));
    EXPECT_EQ(vx::UTType::jpeg().filenameExtensions(), (std::vector<std::string>{"jpeg", "jpe", "jpg"}));
    EXPECT_EQ(vx::UTType::wordDocument().filenameExtensions(), (std::vector<std::string>{"docx"}));
    EXPECT_EQ(mimeTypeForFilenameExtension("PDF"), "application/pdf");
    EXPECT_EQ(mimeTypeForFilenameExtension("htm"), "text/html");
}

}  // namespace
