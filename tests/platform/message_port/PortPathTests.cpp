/*
 * Covers how a port name becomes a socket path and how the folder of sockets is found, created and
 * vetted. Names are escaped so the file stays inside the folder, and paths that grow too long use
 * a hash instead. The folder must be private to the user; the fixture gives each folder test its
 * own XDG_RUNTIME_DIR.
 */
#include "message_port/PortError.hpp"
#include "message_port/PortPath.hpp"
#include "message_port/SendRequest.hpp"
#include "RuntimeDirFixture.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace vx::msgport;

// These values pin the hash used for over-long names, so any change to it renames hashed sockets.
TEST(PortPathMapping, Fnv1a64MatchesReferenceVectors) {
    EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ULL);
    EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cULL);
    EXPECT_EQ(fnv1a64("foobar"), 0x85944171f73967e8ULL);
}

TEST(PortPathMapping, NamesStayInsideTheDirectory) {
    struct Case {
        std::string name;
        std::string file;
    };
    // Letters, digits, '.', '-' and '_' pass unchanged, while other bytes, a NUL included, become
    // '%' and two uppercase hex digits. A leading '.' is escaped as %2E, so ".", ".." and hidden
    // names cannot appear. Later dots stay, and that is harmless because '/' is escaped.
    const Case cases[] = {
        {"abc", "abc"},
        {"group.com.morvane.Vorta.pasteboardToApp.abc", "group.com.morvane.Vorta.pasteboardToApp.abc"},
        {"A-Z_a.z-0.9", "A-Z_a.z-0.9"},
        {"../../x", "%2E.%2F..%2Fx"},
        {".", "%2E"},
        {"..", "%2E."},
        {".hidden", "%2Ehidden"},
        {"a b/c", "a%20b%2Fc"},
        {"%", "%25"},
        {"\xC3\xA9", "%C3%A9"},
        {std::string("a\0b", 3), "a%00b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(socketPathIn("/run/user/1000/msgports", c.name), "/run/user/1000/msgports/" + c.file)
            << "name " << c.name;
    }
}

// The whole path may be 107 bytes at most. A longer one replaces the name with "h-" and the hash
// in 16 lowercase hex digits, 18 bytes in all.
TEST(PortPathMapping, OverLongPathsUseTheHash) {
    const std::string dir = "/d";
    // "/d/" is three bytes, so a 104-byte file name gives exactly 107 bytes.
    const std::string fits(104, 'a');
    EXPECT_EQ(socketPathIn(dir, fits), "/d/" + fits);
    const std::string tooLong(105, 'a');
    char expected[32];
    std::snprintf(expected, sizeof expected, "h-%016llx", static_cast<unsigned long long>(fnv1a64(tooLong)));
    EXPECT_EQ(socketPathIn(dir, tooLong), "/d/" + std::string(expected));
    // Encoding can push a short name over the limit; the hash is of the name, not of its encoding.
    const std::string encodedLong(40, '/');
    // Forty slashes escape to 120 bytes, making 123 with "/d/", so the hash of the raw forty
    // slashes is used.
    std::snprintf(expected, sizeof expected, "h-%016llx", static_cast<unsigned long long>(fnv1a64(encodedLong)));
    EXPECT_EQ(socketPathIn(dir, encodedLong), "/d/" + std::string(expected));
}

TEST(PortPathMapping, EmptyNameAndHugeDirectoryAreRefused) {
    EXPECT_THROW(socketPathIn("/d", ""), PortError);
    // A 101-byte folder cannot hold even the hashed name (101 + 1 + 18 = 120 > 107), so mapping
    // throws rather than returning a path too long to bind.
    EXPECT_THROW(socketPathIn("/" + std::string(100, 'd'), "name-of-ten"), PortError);
}

class PortDirectoryTest : public RuntimeDirFixture {};

// lookUp needs an existing folder, peerChecked only computes the path, and create makes the folder
// with mode 0700, after which lookUp succeeds.
TEST_F(PortDirectoryTest, CreatesAPrivateDirectoryOnlyWhenAsked) {
    EXPECT_THROW(portDirectory(DirectoryAccess::lookUp), PortError);
    EXPECT_EQ(portDirectory(DirectoryAccess::peerChecked), portDir());
    EXPECT_FALSE(std::filesystem::exists(portDir())) << "clients never create the directory";
    EXPECT_EQ(portDirectory(DirectoryAccess::create), portDir());
    struct stat st {};
    ASSERT_EQ(::lstat(portDir().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(portDirectory(DirectoryAccess::lookUp), portDir());
    EXPECT_EQ(socketPath("p", DirectoryAccess::lookUp), portDir() + "/p");
}

TEST_F(PortDirectoryTest, UnsafeDirectoriesAreRefusedOnBothSides) {
    struct Case {
        const char* what;
        std::function<void(const std::string& runtime, const std::string& ports)> arrange;
    };
    const bool root = ::geteuid() == 0;
    // Each case sets up one defect in a fresh mkdtemp folder, which starts at 0700, so only the
    // named defect is present.
    std::vector<Case> cases = {
        {"runtime directory open to others", [](auto& r, auto&) { ::chmod(r.c_str(), 0755); }},
        {"runtime directory open to the group", [](auto& r, auto&) { ::chmod(r.c_str(), 0730); }},
        {"port directory mode 0755", [](auto&, auto& p) { ::mkdir(p.c_str(), 0700), ::chmod(p.c_str(), 0755); }},
        {"port directory is a symbolic link",
         [](auto& r, auto& p) {
             ::mkdir((r + "/elsewhere").c_str(), 0700);
             static_cast<void>(::symlink((r + "/elsewhere").c_str(), p.c_str()));
         }},
        {"port directory is a file",
         [](auto&, auto& p) { ::close(::open(p.c_str(), O_CREAT | O_WRONLY, 0600)); }},
    };
    // Giving files to user 65534 needs root, so these cases exist only then; the skip comes after
    // the loop so the other cases still run.
    if (root) {
        cases.push_back({"runtime directory of another user",
                         [](auto& r, auto&) { static_cast<void>(::chown(r.c_str(), 65534, 65534)); }});
        cases.push_back({"port directory of another user", [](auto&, auto& p) {
                             ::mkdir(p.c_str(), 0700);
                             static_cast<void>(::chown(p.c_str(), 65534, 65534));
                         }});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        char pattern[] = "/tmp/vx-msgport-unsafe-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        const std::string runtime = pattern;
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        c.arrange(runtime, runtime + "/msgports");
        try {
            portDirectory(DirectoryAccess::create);
            ADD_FAILURE() << "accepted";
        } catch (const PortError& e) {
            EXPECT_EQ(e.reason(), PortError::Reason::unsafeDirectory) << e.what();
        }
        // A client of a port in the same unsafe folder reports portInvalid instead of connecting,
        // so the refusal holds on both sides.
        EXPECT_EQ(sendRequest("p", 1, std::nullopt, Seconds(0.2), Seconds(0.2)).status, SendStatus::portInvalid);
        std::error_code ignored;
        std::filesystem::remove_all(runtime, ignored);
    }
    if (!root) {
        GTEST_SKIP() << "directories of another user need root to arrange";
    }
}

TEST_F(PortDirectoryTest, RelativeRuntimeDirectoryIsRefused) {
    ::setenv("XDG_RUNTIME_DIR", "relative/dir", 1);
    EXPECT_THROW(portDirectory(DirectoryAccess::create), PortError);
}

TEST_F(PortDirectoryTest, WithoutRuntimeDirectoryFallsBackToTmp) {
    ::unsetenv("XDG_RUNTIME_DIR");
    // Without XDG_RUNTIME_DIR the folder is /tmp/msgports- plus the effective user id, and it must
    // still be 0700 and owned by that user.
    const std::string expected = "/tmp/msgports-" + std::to_string(::geteuid());
    EXPECT_EQ(portDirectory(DirectoryAccess::create), expected);
    struct stat st {};
    ASSERT_EQ(::lstat(expected.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());
}
