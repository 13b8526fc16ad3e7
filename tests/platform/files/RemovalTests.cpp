#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "files/FileSystem.hpp"
#include "support/files/TemporaryFolder.hpp"
#include "support/users/OrdinaryUser.hpp"

namespace vx::files {
namespace {

namespace fs = std::filesystem;
using test::TemporaryFolder;
using test::writeText;

// Taking back what a failure made opens the folders it made, and names what it still cannot
// remove: here a folder of another user's inside, which an ordinary user can neither open up
// nor empty.
TEST(RemoveAfterFailure, OpensFoldersAndNamesWhatStays) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can put another user's folder inside";
    }
    TemporaryFolder folder;
    fs::create_directories(folder / "closed/deeper");
    writeText(folder / "closed/deeper/f", "f");
    fs::create_directories(folder / "foreign/roots");
    writeText(folder / "foreign/roots/f", "f");
    test::handToOrdinaryUser(folder.path());
    ::chmod((folder / "closed/deeper").c_str(), 0);
    ::chmod((folder / "closed").c_str(), 0555);
    ASSERT_EQ(::chown((folder / "foreign/roots").c_str(), 0, 0), 0);
    ASSERT_EQ(::chown((folder / "foreign/roots/f").c_str(), 0, 0), 0);
    const std::string leftovers = test::runAsOrdinaryUser([&] {
        return removeAfterFailure({folder / "closed", folder / "nothing", folder / "foreign"});
    });
    EXPECT_FALSE(fs::exists(folder / "closed"));
    EXPECT_TRUE(fs::exists(folder / "foreign/roots/f"));
    EXPECT_EQ(leftovers.rfind("left behind: " + (folder / "foreign").string() + " (", 0), 0u) << leftovers;
    EXPECT_NE(leftovers.find("Permission denied"), std::string::npos) << leftovers;
}

}  // namespace
}  // namespace vx::files
