/*
 * Tests vx::FileManager on Linux against real files in a fresh TemporaryFolder per test: folders
 * from TMPDIR and the XDG settings, reading with size and type limits, creating, saving, removing
 * and moving items, permission questions, backup exclusion and application caches. Errors are
 * compared as errno values, which systemErrorOf takes from the filesystem_error thrown. Moves to
 * /dev/shm, a second file system, must keep modes, links, hard links, times, attributes and holes,
 * and on failure must leave the source whole and no partial copy. Cases that need other processes,
 * other users, descriptor limits or mounts run through runInChild or runAsOrdinaryUser, which
 * return the body's string.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <atomic>
#include <thread>
#include <string>
#include <vector>

#include "Util/Extensions/FileManager.hpp"
#include "bundle/Bundle.hpp"
#include "files/Unzip.hpp"
#include "files/FileSystem.hpp"
#include "support/files/TemporaryFolder.hpp"
#include "support/files/ZipArchive.hpp"
#include "support/users/OrdinaryUser.hpp"

namespace vx {
namespace {

namespace fs = std::filesystem;
using test::readText;
using test::ScopedEnvironment;
using test::TemporaryFolder;
using test::writeText;

// Data built byte for byte from the string's characters, for comparing file contents.
Data bytes(const std::string& text) { return Data(text.begin(), text.end()); }

URL fileURL(const fs::path& path) { return URL::fileURLWithPath(path.string(), false); }

// The errno of the system error `body` throws; 0 when it throws none.
int systemErrorOf(const std::function<void()>& body) {
    // Only filesystem_error is turned into an errno. FileManagerError, ArchiveError and the rest
    // propagate, and the test catches or expects them itself.
    try {
        body();
    } catch (const fs::filesystem_error& error) {
        return error.code().value();
    }
    // 0 means the body returned normally, so a check expecting an errno also fails when nothing is
    // thrown.
    return 0;
}

// lstat reads a link itself, not its target. The mask keeps the setuid, setgid and sticky bits as
// well as rwx, which is why the cross-file-system test can see that setuid is dropped.
mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Different st_dev means another file system. If either stat fails the answer is false, so a
// missing /dev/shm skips the tests.
bool isAnotherFileSystem(const fs::path& path, const fs::path& than) {
    struct stat one {}, other {};
    return ::stat(path.c_str(), &one) == 0 && ::stat(than.c_str(), &other) == 0 && one.st_dev != other.st_dev;
}

// manager is the shared default instance. folder is a new temporary directory for each test, so
// each test starts from an empty folder.
class FileManagerTest : public ::testing::Test {
protected:
    FileManager& manager = *FileManager::defaultManager();
    TemporaryFolder folder;
};

// Only an absolute TMPDIR is used. A relative one and an unset one both give /tmp.
TEST_F(FileManagerTest, TemporaryDirectoryFollowsAnAbsoluteTmpdir) {
    {
        ScopedEnvironment tmpdir("TMPDIR", folder.path().string());
        EXPECT_EQ(manager.temporaryDirectory().path(), folder.path().string());
        EXPECT_TRUE(manager.temporaryDirectory().hasDirectoryPath());
    }
    {
        ScopedEnvironment tmpdir("TMPDIR", "relative/tmp");
        EXPECT_EQ(manager.temporaryDirectory().path(), "/tmp");
    }
    ScopedEnvironment tmpdir("TMPDIR", std::nullopt);
    EXPECT_EQ(manager.temporaryDirectory().path(), "/tmp");
}

TEST_F(FileManagerTest, StandardFoldersFromTheXdgConventions) {
    ScopedEnvironment home("HOME", (folder / "home").string());
    ScopedEnvironment config("XDG_CONFIG_HOME", (folder / "config").string());
    ScopedEnvironment data("XDG_DATA_HOME", std::nullopt);
    fs::create_directories(folder / "config");
    // The settings file exercises three rules: "$HOME/..." is expanded against HOME, an absolute
    // path is taken as it stands, and a relative path is ignored, which leaves the downloads list
    // empty.
    writeText(folder / "config/user-dirs.dirs",
              "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
              "XDG_DOCUMENTS_DIR=\"/srv/docs\"\nXDG_DOWNLOAD_DIR=\"relative/ignored\"\n");
    const auto user = SearchPathDomainMask::userDomainMask;
    struct Case {
        SearchPathDirectory directory;
        std::vector<std::string> paths;
    };
    // With XDG_DATA_HOME unset, application support falls back to HOME/.local/share. The library
    // directory has no entry in the user domain.
    for (const Case& c : {Case{SearchPathDirectory::applicationSupportDirectory, {(folder / "home/.local/share").string()}},
                          Case{SearchPathDirectory::desktopDirectory, {(folder / "home/Schreibtisch").string()}},
                          Case{SearchPathDirectory::documentDirectory, {"/srv/docs"}},
                          Case{SearchPathDirectory::downloadsDirectory, {}},
                          Case{SearchPathDirectory::libraryDirectory, {}}}) {
        std::vector<std::string> paths;
        for (const URL& url : manager.urls(c.directory, user)) {
            paths.push_back(url.path());
        }
        EXPECT_EQ(paths, c.paths) << static_cast<int>(c.directory);
    }
    // Caches exist only in the user domain: the system domain lists none, and all domains together
    // list exactly one.
    EXPECT_TRUE(manager.urls(SearchPathDirectory::cachesDirectory, SearchPathDomainMask::systemDomainMask).empty());
    EXPECT_EQ(manager.urls(SearchPathDirectory::cachesDirectory, SearchPathDomainMask::allDomainsMask).size(), 1u);
}

// A relative XDG_CACHE_HOME is ignored just like an unset one, and both give HOME/.cache.
TEST_F(FileManagerTest, CachesFolderFromXdgCacheHome) {
    ScopedEnvironment home("HOME", (folder / "home").string());
    const auto caches = [&] {
        return manager.urls(SearchPathDirectory::cachesDirectory, SearchPathDomainMask::userDomainMask).at(0).path();
    };
    {
        ScopedEnvironment cache("XDG_CACHE_HOME", (folder / "xdg-cache").string());
        EXPECT_EQ(caches(), (folder / "xdg-cache").string());
    }
    {
        ScopedEnvironment cache("XDG_CACHE_HOME", "relative-cache");
        EXPECT_EQ(caches(), (folder / "home/.cache").string());
    }
    ScopedEnvironment cache("XDG_CACHE_HOME", std::nullopt);
    EXPECT_EQ(caches(), (folder / "home/.cache").string());
}

// With create set, url() makes the folder and its missing parents, each with mode 0700 (both the
// leaf and "a" are checked). Directories or domains it cannot answer for throw with ENOTSUP.
TEST_F(FileManagerTest, UrlForAFolderCreatesItPrivatelyOrRefuses) {
    ScopedEnvironment data("XDG_DATA_HOME", (folder / "a/b/data").string());
    URL url = manager.url(SearchPathDirectory::applicationSupportDirectory, SearchPathDomainMask::userDomainMask,
                          std::nullopt, true);
    EXPECT_EQ(url.path(), (folder / "a/b/data").string());
    EXPECT_TRUE(fs::is_directory(folder / "a/b/data"));
    EXPECT_EQ(modeOf(folder / "a/b/data"), 0700u);
    EXPECT_EQ(modeOf(folder / "a"), 0700u);
    EXPECT_EQ(systemErrorOf([&] {
                  manager.url(SearchPathDirectory::libraryDirectory, SearchPathDomainMask::userDomainMask, std::nullopt,
                              false);
              }),
              ENOTSUP);
    EXPECT_EQ(systemErrorOf([&] {
                  manager.url(SearchPathDirectory::cachesDirectory, SearchPathDomainMask::localDomainMask, std::nullopt,
                              false);
              }),
              ENOTSUP);
}

// fileExists follows links: a link to a folder exists and reports a folder, while a dangling link
// counts as missing.
TEST_F(FileManagerTest, FileExistsFollowsLinks) {
    writeText(folder / "file", "x");
    fs::create_directory(folder / "dir");
    fs::create_directory_symlink(folder / "dir", folder / "link-to-dir");
    fs::create_symlink(folder / "missing", folder / "dangling");
    struct Case {
        const char* name;
        bool exists;
        bool isDirectory;
    };
    for (const Case& c : {Case{"file", true, false}, Case{"dir", true, true}, Case{"link-to-dir", true, true},
                          Case{"dangling", false, false}, Case{"nothing", false, false}}) {
        // Reset for each case, so a value left over from the previous item cannot pass the check.
        bool isDirectory = false;
        EXPECT_EQ(manager.fileExists((folder / c.name).string()), c.exists) << c.name;
        EXPECT_EQ(manager.fileExists((folder / c.name).string(), &isDirectory), c.exists) << c.name;
        EXPECT_EQ(isDirectory, c.isDirectory) << c.name;
    }
}

// isDirectory describes the item itself and does not follow links. A missing item gives ENOENT,
// and a non-file URL throws FileManagerError naming the isDirectory key it could not read.
TEST_F(FileManagerTest, IsDirectoryReadsTheItemItself) {
    writeText(folder / "file", "x");
    fs::create_directory(folder / "dir");
    fs::create_directory_symlink(folder / "dir", folder / "link-to-dir");
    EXPECT_TRUE(manager.isDirectory(URL::fileURLWithPath((folder / "dir").string())));
    EXPECT_FALSE(manager.isDirectory(fileURL(folder / "file")));
    // A link to a folder is a link, not a folder.
    EXPECT_FALSE(manager.isDirectory(fileURL(folder / "link-to-dir")));
    EXPECT_EQ(systemErrorOf([&] { manager.isDirectory(fileURL(folder / "nothing")); }), ENOENT);
    try {
        manager.isDirectory(*URL::fromString("https://example.org/dir/"));
        ADD_FAILURE() << "a web URL has no is-directory value";
    } catch (const FileManagerError& error) {
        EXPECT_TRUE(error.isMissingKey());
        EXPECT_EQ(error.key(), URLResourceKey::isDirectoryKey);
    }
}

// The tree holds hidden files, a nested link to a folder outside, a dangling link and a read-only
// empty folder. All of it must go, while the file reached through the link stays.
TEST_F(FileManagerTest, RemoveItemNeverFollowsLinks) {
    TemporaryFolder outside;
    writeText(outside / "keep.txt", "keep");
    fs::create_directories(folder / "tree/sub/deeper");
    writeText(folder / "tree/sub/deeper/f", "f");
    writeText(folder / "tree/.hidden", "h");
    fs::create_directory_symlink(outside.path(), folder / "tree/sub/outside-link");
    fs::create_symlink(folder / "missing", folder / "tree/dangling");
    // Empty, so that its owner may remove it whoever that is: root alone may empty a read-only folder.
    fs::create_directory(folder / "tree/sub/read-only");
    ::chmod((folder / "tree/sub/read-only").c_str(), 0500);

    manager.removeItem(URL::fileURLWithPath((folder / "tree").string()));
    // symlink_status is used so that a leftover link, even a dangling one, would still be seen as
    // existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "tree")));
    EXPECT_EQ(readText(outside / "keep.txt"), "keep");

    // A link given as the item itself is removed as a link, and the folder it names is kept.
    fs::create_directory_symlink(outside.path(), folder / "link");
    manager.removeItem(fileURL(folder / "link"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "link")));
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));

    fs::create_symlink(folder / "missing", folder / "dangling");
    manager.removeItem(fileURL(folder / "dangling"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "dangling")));

    EXPECT_EQ(systemErrorOf([&] { manager.removeItem(fileURL(folder / "nothing")); }), ENOENT);
    // Only file URLs are handled, and any other scheme is refused with EPROTONOSUPPORT.
    EXPECT_EQ(systemErrorOf([&] { manager.removeItem(*URL::fromString("https://example.org/x")); }), EPROTONOSUPPORT);
}

// createFile answers with a bool instead of throwing. It replaces an existing file, writes an
// empty file for no data, applies a permission attribute, and answers false with nothing created
// when the parent is missing or an attribute key is not supported.
TEST_F(FileManagerTest, CreateFileWritesWholeFilesOrAnswersFalse) {
    EXPECT_TRUE(manager.createFile((folder / "a").string(), bytes("hello"), std::nullopt));
    EXPECT_EQ(readText(folder / "a"), "hello");
    EXPECT_TRUE(manager.createFile((folder / "a").string(), bytes("replaced"), std::nullopt));
    EXPECT_EQ(readText(folder / "a"), "replaced");
    EXPECT_TRUE(manager.createFile((folder / "empty").string(), std::nullopt, std::nullopt));
    EXPECT_EQ(fs::file_size(folder / "empty"), 0u);
    EXPECT_TRUE(manager.createFile((folder / "private").string(), bytes("p"),
                                   FileAttributes{{FileAttributeKeys::posixPermissions, 0600}}));
    EXPECT_EQ(modeOf(folder / "private"), 0600u);
    // A 255-byte name, the longest single name common Linux file systems take, must still be
    // created and read back.
    const std::string longest(255, 'n');
    EXPECT_TRUE(manager.createFile((folder / longest).string(), bytes("long"), std::nullopt));
    EXPECT_EQ(readText(folder / longest), "long");
    fs::remove(folder / longest);
    EXPECT_FALSE(manager.createFile((folder / "no/such/folder/file").string(), bytes("x"), std::nullopt));
    EXPECT_FALSE(manager.createFile((folder / "bad-attributes").string(), bytes("x"),
                                    FileAttributes{{"NSFileOwnerAccountName", std::string("root")}}));
    EXPECT_FALSE(fs::exists(folder / "bad-attributes"));
    // No temporary files are left beside the targets.
    EXPECT_EQ(manager.contentsOfDirectory(folder.path().string()), (std::vector<std::string>{"a", "empty", "private"}));
}

// With intermediates, creation succeeds when the folder already exists. Without them it gives
// EEXIST for an existing folder and ENOENT for a missing parent. A file in the way gives EEXIST
// either way.
TEST_F(FileManagerTest, CreateDirectoryWithAndWithoutIntermediates) {
    manager.createDirectory(URL::fileURLWithPath((folder / "x/y/z").string(), true), true, std::nullopt);
    EXPECT_TRUE(fs::is_directory(folder / "x/y/z"));
    manager.createDirectory((folder / "x/y/z").string(), true, std::nullopt);  // there already: fine
    EXPECT_EQ(systemErrorOf([&] { manager.createDirectory((folder / "x/y/z").string(), false, std::nullopt); }), EEXIST);
    EXPECT_EQ(systemErrorOf([&] { manager.createDirectory((folder / "p/q").string(), false, std::nullopt); }), ENOENT);
    manager.createDirectory((folder / "shared").string(), false, FileAttributes{{FileAttributeKeys::posixPermissions, 0750}});
    // The posixPermissions attribute is applied as given: 0750 is read back exactly.
    EXPECT_EQ(modeOf(folder / "shared"), 0750u);
    writeText(folder / "file", "x");
    EXPECT_EQ(systemErrorOf([&] { manager.createDirectory((folder / "file").string(), true, std::nullopt); }), EEXIST);
    // An attribute that cannot be honoured is refused before anything is made.
    EXPECT_EQ(systemErrorOf([&] {
                  manager.createDirectory((folder / "r/s").string(), true,
                                          FileAttributes{{"NSFileGroupOwnerAccountName", std::string("staff")}});
              }),
              EINVAL);
    EXPECT_FALSE(fs::exists(folder / "r"));
}

// contents() returns none for a missing item and for a folder, instead of throwing.
TEST_F(FileManagerTest, ContentsAtPathIsNoneWhenUnreadable) {
    writeText(folder / "file", "abc");
    fs::create_directory(folder / "dir");
    EXPECT_EQ(manager.contents((folder / "file").string()), bytes("abc"));
    EXPECT_EQ(manager.contents((folder / "nothing").string()), std::nullopt);
    EXPECT_EQ(manager.contents((folder / "dir").string()), std::nullopt);
}

// A file larger than the read limit is none, whatever it claims: a sparse file of 1 TiB is not
// read, let alone reserved for; one that grows past the limit while read stops there.
TEST_F(FileManagerTest, ContentsOfAFileLargerThanTheLimitIsNone) {
    {
        // ftruncate to 2^40 makes a 1 TiB file that takes almost no disk space, so only its
        // claimed size can trip the limit.
        const int fd = ::open((folder / "huge").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t{1} << 40), 0);
        ::close(fd);
    }
    EXPECT_EQ(manager.contents((folder / "huge").string()), std::nullopt);
    // data() reports the same refusal as EFBIG, where contents() returns none.
    EXPECT_EQ(systemErrorOf([&] { manager.data(fileURL(folder / "huge"), DataReadingOptions{}); }), EFBIG);

    writeText(folder / "eight", "12345678");
    // The limit is inclusive: an 8-byte file reads with limit 8 and gives EFBIG with limit 7.
    EXPECT_EQ(files::readFile(folder / "eight", 8), bytes("12345678"));
    EXPECT_EQ(systemErrorOf([&] { files::readFile(folder / "eight", 7); }), EFBIG);
    // /proc claims 0 bytes for what it holds: counted as read.
    EXPECT_EQ(systemErrorOf([&] { files::readFile("/proc/self/maps", 16); }), EFBIG);
}

// A pipe with a writer that never writes, a device and a folder: none is read, and nothing waits.
TEST_F(FileManagerTest, ContentsOfAnythingButARegularFileIsNoneWithoutWaiting) {
    // Opening the FIFO read-write does not block, and keeps a writer present, so a reader would
    // wait for more data instead of reaching end of file.
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
    const int writer = ::open((folder / "pipe").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "x", 1), 1);
    // The read runs on another thread with a 20-second wait, so a call that blocks shows as
    // answered being false instead of hanging the test.
    auto read = std::async(std::launch::async, [&] { return manager.contents((folder / "pipe").string()); });
    const bool answered = read.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    ::close(writer);  // ends a read that blocked
    EXPECT_TRUE(answered);
    EXPECT_EQ(read.get(), std::nullopt);

    // /dev/null is a device, not a regular file: contents() gives none and data() gives EINVAL. A
    // folder passed to data() gives EISDIR.
    EXPECT_EQ(manager.contents("/dev/null"), std::nullopt);
    EXPECT_EQ(systemErrorOf([&] { manager.data(fileURL("/dev/null"), DataReadingOptions{}); }), EINVAL);
    fs::create_directory(folder / "dir");
    EXPECT_EQ(systemErrorOf([&] { manager.data(fileURL(folder / "dir"), DataReadingOptions{}); }), EISDIR);
}

// moveItem never replaces: onto a taken name it throws EEXIST and both files keep their text. Onto
// a free name the source is gone afterwards, a folder moves with everything in it, and a missing
// source gives ENOENT.
TEST_F(FileManagerTest, MoveNeverReplaces) {
    writeText(folder / "source", "source");
    writeText(folder / "taken", "taken");
    EXPECT_EQ(systemErrorOf([&] { manager.moveItem(fileURL(folder / "source"), fileURL(folder / "taken")); }), EEXIST);
    EXPECT_EQ(readText(folder / "source"), "source");
    EXPECT_EQ(readText(folder / "taken"), "taken");

    manager.moveItem(fileURL(folder / "source"), fileURL(folder / "free"));
    EXPECT_FALSE(fs::exists(folder / "source"));
    EXPECT_EQ(readText(folder / "free"), "source");

    fs::create_directories(folder / "dir/sub");
    writeText(folder / "dir/sub/f", "f");
    manager.moveItem(fileURL(folder / "dir"), fileURL(folder / "moved"));
    EXPECT_EQ(readText(folder / "moved/sub/f"), "f");
    EXPECT_EQ(systemErrorOf([&] { manager.moveItem(fileURL(folder / "nothing"), fileURL(folder / "x")); }), ENOENT);
}

// Moves between the test folder and /dev/shm, another file system than the disk the test
// folders live on; skipped where it is not one.
class MoveAcrossFileSystems : public FileManagerTest {
protected:
    void SetUp() override {
        // Without a second file system these moves would be plain renames and would test nothing
        // about copying, so they are skipped.
        if (!isAnotherFileSystem("/dev/shm", folder.path())) {
            GTEST_SKIP() << "no second file system at /dev/shm";
        }
        // Made only after the check, which is why it is optional: a skipped test never creates a
        // folder in /dev/shm.
        memoryFolder.emplace("/dev/shm");
    }
    const TemporaryFolder& memory() const { return *memoryFolder; }

    std::optional<TemporaryFolder> memoryFolder;
};

// Crossing file systems copies: regular contents with their modes, minus setuid (04750 arrives as
// 0750), folder modes as set (0710), and links as links whose relative or absolute targets are
// copied verbatim.
TEST_F(MoveAcrossFileSystems, CopiesLinksAndModes) {
    fs::create_directories(folder / "tree/sub");
    writeText(folder / "tree/sub/script", "#!/bin/sh\n");
    ::chmod((folder / "tree/sub/script").c_str(), 04750);  // the copy drops set-user-ID
    ::chmod((folder / "tree/sub").c_str(), 0710);
    fs::create_symlink("sub/script", folder / "tree/relative-link");
    fs::create_symlink("/etc", folder / "tree/absolute-link");

    manager.moveItem(fileURL(folder / "tree"), fileURL(memory() / "tree"));
    EXPECT_FALSE(fs::exists(folder / "tree"));
    EXPECT_EQ(readText(memory() / "tree/sub/script"), "#!/bin/sh\n");
    EXPECT_EQ(modeOf(memory() / "tree/sub/script"), 0750u);
    EXPECT_EQ(modeOf(memory() / "tree/sub"), 0710u);
    EXPECT_EQ(fs::read_symlink(memory() / "tree/relative-link"), "sub/script");
    EXPECT_EQ(fs::read_symlink(memory() / "tree/absolute-link"), "/etc");

    // And back, onto a taken name: refused, both intact, no copy left over.
    writeText(folder / "taken", "taken");
    // A cross-file-system move onto a taken name is refused like a rename, and the source stays
    // whole.
    EXPECT_EQ(systemErrorOf([&] { manager.moveItem(fileURL(memory() / "tree"), fileURL(folder / "taken")); }), EEXIST);
    EXPECT_EQ(readText(folder / "taken"), "taken");
    EXPECT_TRUE(fs::exists(memory() / "tree/sub/script"));
    manager.moveItem(fileURL(memory() / "tree/sub/script"), fileURL(folder / "script"));
    EXPECT_EQ(modeOf(folder / "script"), 0750u);
    // Only the two files placed there: the refused move left no temporary copy in the folder.
    EXPECT_EQ(manager.contentsOfDirectory(folder.path().string()), (std::vector<std::string>{"script", "taken"}));
}

// Names of one file inside the source stay names of one file: copied once, linked again, so a
// tree of many names for one big file takes the room it took before.
TEST_F(MoveAcrossFileSystems, KeepsHardLinksInside) {
    // big has three names inside the tree, so the copy must link them again and reach a link count
    // of 3. inside's second name lies outside the tree, so inside arrives as a single standalone
    // file, and the outside file is left with one name once the tree's name is gone.
    fs::create_directories(folder / "tree/sub");
    writeText(folder / "tree/big", "one file");
    fs::create_hard_link(folder / "tree/big", folder / "tree/sub/again");
    fs::create_hard_link(folder / "tree/big", folder / "tree/z-third");
    writeText(folder / "outside", "linked from outside");
    fs::create_hard_link(folder / "outside", folder / "tree/inside");
    manager.moveItem(fileURL(folder / "tree"), fileURL(memory() / "tree"));
    const fs::path moved = memory() / "tree";
    EXPECT_EQ(fs::hard_link_count(moved / "big"), 3u);
    EXPECT_TRUE(fs::equivalent(moved / "big", moved / "sub/again"));
    EXPECT_TRUE(fs::equivalent(moved / "big", moved / "z-third"));
    EXPECT_EQ(readText(moved / "sub/again"), "one file");
    EXPECT_EQ(fs::hard_link_count(moved / "inside"), 1u);
    EXPECT_EQ(readText(moved / "inside"), "linked from outside");
    EXPECT_EQ(fs::hard_link_count(folder / "outside"), 1u);
}

TEST_F(MoveAcrossFileSystems, KeepsTheSourceWhenCopyingFails) {
    fs::create_directories(memory() / "tree");
    writeText(memory() / "tree/a", "a");
    ASSERT_EQ(::mkfifo((memory() / "tree/pipe").c_str(), 0600), 0);  // not copied: the move fails
    // A FIFO cannot be copied, so the whole move fails with ENOTSUP, the source stays, and the
    // destination folder stays empty.
    EXPECT_EQ(systemErrorOf([&] { manager.moveItem(fileURL(memory() / "tree"), fileURL(folder / "tree")); }), ENOTSUP);
    EXPECT_TRUE(fs::exists(memory() / "tree/a"));
    EXPECT_TRUE(manager.contentsOfDirectory(folder.path().string()).empty());
}

// The errno a move run as an ordinary user fails with, as text ("0" when it moves).
std::string moveErrorAsOrdinaryUser(FileManager& manager, const fs::path& source, const fs::path& destination) {
    // runAsOrdinaryUser returns a string, so the errno travels back from the other user's process
    // as text.
    return test::runAsOrdinaryUser(
        [&] { return std::to_string(systemErrorOf([&] { manager.moveItem(fileURL(source), fileURL(destination)); })); });
}

// A read-only folder copied before an unreadable file fails the copy: the copy goes all the same.
TEST_F(MoveAcrossFileSystems, FailedMoveLeavesNoHalfCopy) {
    // Names are chosen so that the folder sorts before z-unreadable. Once the tree is handed to
    // the ordinary user, chmod 0 makes z-unreadable unreadable for that user, and the copy fails
    // with EACCES after the folder has already been copied.
    fs::create_directories(memory() / "tree/a-read-only/inner");
    writeText(memory() / "tree/a-read-only/inner/f", "f");
    writeText(memory() / "tree/z-unreadable", "secret");
    test::handToOrdinaryUser(memory().path());
    test::handToOrdinaryUser(folder.path());
    ::chmod((memory() / "tree/z-unreadable").c_str(), 0);
    EXPECT_EQ(moveErrorAsOrdinaryUser(manager, memory() / "tree", folder / "tree"), std::to_string(EACCES));
    EXPECT_EQ(readText(memory() / "tree/a-read-only/inner/f"), "f");
    ::chmod((memory() / "tree/z-unreadable").c_str(), 0600);  // readable again, for us whoever we are
    EXPECT_EQ(readText(memory() / "tree/z-unreadable"), "secret");
    // The partly made copy, read-only folder included, is gone from the destination.
    EXPECT_EQ(manager.contentsOfDirectory(folder.path().string()), std::vector<std::string>{});
}

// Descriptors running out as the copy starts (one free, or two) leave the clean-up too few to open
// the folder it made: that much is taken back all the same, and the source is kept.
TEST_F(MoveAcrossFileSystems, RunningOutOfDescriptorsLeavesNoCopy) {
    fs::create_directories(memory() / "tree/inner");
    writeText(memory() / "tree/inner/f", "f");
    // Named before the limit: UBSan checks a call on the fixture with a pipe, which would fail.
    const URL source = fileURL(memory() / "tree");
    const URL destination = fileURL(folder / "tree");
    FileManager& mover = manager;
    // One and then two free descriptors: either way the move must fail with EMFILE, keep the
    // source, and leave the destination empty.
    for (int free = 1; free <= 2; ++free) {
        const std::string outcome = test::runInChild([&] {
            // The limit is set inside the child process, so this test process keeps its own
            // descriptors.
            test::limitNewDescriptors(free);
            return std::to_string(systemErrorOf([&] { mover.moveItem(source, destination); }));
        });
        EXPECT_EQ(outcome, std::to_string(EMFILE)) << free << " free";
        EXPECT_EQ(readText(memory() / "tree/inner/f"), "f") << free << " free";
        EXPECT_EQ(manager.contentsOfDirectory(folder.path().string()), std::vector<std::string>{}) << free << " free";
        // Removes anything that was left behind anyway, so the second round starts from an empty
        // folder and reports its own outcome.
        for (const auto& left : fs::directory_iterator(folder.path())) {
            fs::remove_all(left.path());
        }
    }
}

// A source the ordinary user could copy but not remove is refused before anything is copied:
// never an error with the copy in place and part of the source gone.
TEST_F(MoveAcrossFileSystems, OfASourceThatCannotBeRemovedChangesNothing) {
    struct Case {
        const char* name;
        const char* source;
        std::function<void(const fs::path& tree)> close;  // run as root, after the tree is handed over
        int error;
        bool needsRoot = false;
    };
    // Each case makes one part of the source impossible for the ordinary user to remove: a
    // read-only folder inside (EACCES), a read-only parent of the tree (EACCES), or a root-owned
    // file in a root-owned sticky folder (EPERM). The last case needs root to change owners.
    const std::vector<Case> cases{
        {"a read-only folder inside", "tree", [](const fs::path& t) { ::chmod((t / "ro").c_str(), 0555); }, EACCES},
        {"a read-only folder holding it", "closed/tree",
         [](const fs::path& t) { ::chmod(t.parent_path().c_str(), 0555); }, EACCES},
        {"another user's file in a sticky folder inside", "tree",
         [](const fs::path& t) {
             ::chmod((t / "ro").c_str(), 01777);
             ::lchown((t / "ro").c_str(), 0, 0);
             ::lchown((t / "ro/f").c_str(), 0, 0);
         },
         EPERM, true},
    };
    for (const Case& c : cases) {
        if (c.needsRoot && ::geteuid() != 0) {
            continue;  // only root can give a file to another user
        }
        // Fresh folders for every case, so a refused move in one case cannot affect the next.
        TemporaryFolder memory("/dev/shm");
        TemporaryFolder disk;
        const fs::path tree = memory / c.source;
        fs::create_directories(tree / "ro");
        writeText(tree / "a", "a");
        writeText(tree / "ro/f", "f");
        test::handToOrdinaryUser(memory.path());
        test::handToOrdinaryUser(disk.path());
        c.close(tree);
        // A snapshot of every path and its contents, so that any change to the source, even a
        // partial one, makes the comparison fail.
        const auto before = test::tree(memory.path());
        EXPECT_EQ(moveErrorAsOrdinaryUser(manager, tree, disk / "tree"), std::to_string(c.error)) << c.name;
        EXPECT_EQ(test::tree(memory.path()), before) << c.name;
        EXPECT_EQ(test::tree(disk.path()), (std::map<std::string, std::string>{})) << c.name;
    }
}

// 300 levels: a walk that recursed with a buffer on the stack ran out of stack on the way.
TEST_F(MoveAcrossFileSystems, OfADeepFolder) {
    fs::path deepest = folder / "deep";
    // deep followed by 299 further "d" levels gives 300 folders, with the file at the bottom.
    for (int level = 1; level < 300; ++level) deepest /= "d";
    fs::create_directories(deepest);
    writeText(deepest / "f", "bottom");
    // The move runs in a child process, and the check requires the child to return "moved".
    EXPECT_EQ(test::runInChild([&] {
                  manager.moveItem(fileURL(folder / "deep"), fileURL(memory() / "deep"));
                  return std::string("moved");
              }),
              "moved");
    EXPECT_FALSE(fs::exists(folder / "deep"));
    EXPECT_EQ(readText(memory().path() / fs::relative(deepest, folder.path()) / "f"), "bottom");
}

// A folder of the source swapped for a link while the copy is inside it (here while a big file
// before it is copied) never leads the copy to what the link names: what is copied is read from
// the folder that was looked at.
TEST_F(MoveAcrossFileSystems, FolderSwappedForALinkMidCopyIsNotFollowed) {
    const fs::path tree = folder / "tree";
    fs::create_directories(tree / "b");
    fs::create_directories(folder / "outside");
    writeText(folder / "outside/x", "secret");
    writeText(tree / "b/x", "x");
    writeText(tree / "b/a-big", std::string(std::size_t{16} << 20, 'a'));
    std::atomic<bool> done{false};
    std::atomic<bool> swapped{false};
    // The swapper polls /dev/shm until some copy holds b/a-big, meaning the copy is inside b. It
    // then renames b away and puts a link to the outside folder in its place.
    std::thread swapper([&] {
        // done also ends the loop, so join cannot hang if the copy never reaches b.
        while (!done && !swapped) {
            std::error_code error;
            for (const auto& entry : fs::directory_iterator(memory().path(), error)) {
                if (fs::exists(entry.path() / "b/a-big", error)) {
                    fs::rename(tree / "b", tree / "b-real");
                    fs::create_symlink(folder / "outside", tree / "b");
                    swapped = true;
                    break;
                }
            }
        }
    });
    try {
        manager.moveItem(fileURL(tree), fileURL(memory() / "tree"));
    } catch (const std::exception&) {
        // refusing is as good: the point is what reached the copy
    }
    done = true;
    swapper.join();
    // Without the swap the test shows nothing, so that outcome fails instead of passing unnoticed.
    ASSERT_TRUE(swapped) << "the copy ended before the swap: nothing shown";
    // A missing key in the snapshot reads as empty through operator[], which also counts as "not
    // the secret".
    EXPECT_NE(test::tree(memory().path())["tree/b/x"], "secret");
    EXPECT_EQ(readText(folder / "outside/x"), "secret");
}

// Gives the calling (child) process a mount namespace of its own, in which it may mount: root needs
// that alone, anyone else gets it through a user namespace. Empty when done, else why not.
std::string enterMountNamespace() {
    // The ids are read before unshare, because inside a new user namespace they read as the
    // overflow id until the maps are written.
    const uid_t user = ::geteuid();
    const gid_t group = ::getegid();
    if (::unshare(user == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        return "cannot mount: no namespace of our own";
    }
    if (user != 0) {
        try {
            // Linux requires setgroups to be denied before an unprivileged process may write
            // gid_map. Each map makes the caller root inside the namespace, one id wide.
            writeText("/proc/self/setgroups", "deny");
            writeText("/proc/self/uid_map", "0 " + std::to_string(user) + " 1");
            writeText("/proc/self/gid_map", "0 " + std::to_string(group) + " 1");
        } catch (const std::exception& error) {
            return std::string("cannot mount: ") + error.what();
        }
    }
    // Marks every mount in the new namespace private, so the mounts the test makes do not spread
    // back to the parent's namespace.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return "cannot mount";
    }
    return "";
}

// Moving a folder onto a file system mounted inside it is refused, as rename refuses it, instead
// of copying the copy into itself. The mount lives in a mount namespace of the child's own.
TEST_F(FileManagerTest, MoveIntoAFileSystemMountedInsideTheSourceIsRefused) {
    fs::create_directories(folder / "source/mount");
    writeText(folder / "source/f", "f");
    const std::string outcome = test::runInChild([&]() -> std::string {
        if (const std::string refused = enterMountNamespace(); !refused.empty()) {
            return refused;
        }
        // A 4 MiB tmpfs mounted inside the source itself, so the destination below it lies on
        // another file system inside the tree being moved.
        if (::mount("none", (folder / "source/mount").c_str(), "tmpfs", 0, "size=4m") != 0) {
            return "cannot mount";
        }
        const int error = systemErrorOf(
            [&] { manager.moveItem(fileURL(folder / "source"), fileURL(folder / "source/mount/moved")); });
        // Reports the errno together with whether anything reached the mount, in one string that
        // the parent compares.
        return std::to_string(error) + (fs::is_empty(folder / "source/mount") ? " mount empty" : " mount written");
    });
    // Any "cannot mount..." outcome means namespaces or mounts are unavailable here, so the test
    // is skipped rather than failed.
    if (outcome.rfind("cannot mount", 0) == 0) {
        GTEST_SKIP() << outcome;
    }
    EXPECT_EQ(outcome, std::to_string(EINVAL) + " mount empty");
    EXPECT_EQ(readText(folder / "source/f"), "f");
}

// A folder or file of the source's own file system bind-mounted inside it is a mount the source's
// removal cannot take all the same: the move is refused before anything changes, rather than
// copied, and the mounted folder emptied as the source goes.
TEST_F(FileManagerTest, MoveOfASourceWithABindMountInsideIsRefused) {
    const std::string outcome = test::runInChild([&]() -> std::string {
        if (const std::string refused = enterMountNamespace(); !refused.empty()) {
            return refused;
        }
        const fs::path disk = folder / "disk";
        fs::create_directory(disk);
        // A tmpfs of its own holds the source and elsewhere, so the bind-mounted item lies on the
        // same file system as the source.
        if (::mount("none", disk.c_str(), "tmpfs", 0, "size=4m") != 0) {
            return "cannot mount";
        }
        std::string result;
        for (const char* mounted : {"folder", "file"}) {
            const fs::path source = disk / mounted / "source";
            const fs::path elsewhere = disk / mounted / "elsewhere";
            fs::create_directories(source);
            fs::create_directories(elsewhere);
            writeText(source / "f", "f");
            writeText(elsewhere / "keep", "kept");
            // In the first round a folder is bind-mounted over an empty folder. In the second
            // round a file is bind-mounted over a file, which hides the text "covered".
            const bool folderMounted = std::string(mounted) == "folder";
            const fs::path at = source / "m";
            if (folderMounted) {
                fs::create_directory(at);
            } else {
                writeText(at, "covered");
            }
            const fs::path what = folderMounted ? elsewhere : elsewhere / "keep";
            if (::mount(what.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0) {
                return "cannot mount";
            }
            const fs::path destination = folder / (std::string(mounted) + "-moved");
            const int error = systemErrorOf([&] { manager.moveItem(fileURL(source), fileURL(destination)); });
            // Records for each round the errno, whether both the mounted file and the source file
            // still hold their text, and whether a destination appeared.
            result += std::string(mounted) + ": " + std::to_string(error) +
                      (readText(elsewhere / "keep") == "kept" && readText(source / "f") == "f" ? " kept" : " changed") +
                      (fs::exists(destination) ? " moved" : "") + "; ";
        }
        // The count of entries in folder; only the "disk" mount point should be there.
        return result + std::to_string(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()));
    });
    if (outcome.rfind("cannot mount", 0) == 0) {
        GTEST_SKIP() << outcome;
    }
    // The folder holds the mount point "disk" and nothing else: no copy, whole or half.
    EXPECT_EQ(outcome, "folder: " + std::to_string(EBUSY) + " kept; file: " + std::to_string(EBUSY) + " kept; 1");
}

// Times to the nanosecond, permissions and user attributes (the backup exclusion among them)
// go with the items, folders and links included.
TEST_F(MoveAcrossFileSystems, KeepsTimesAndUserAttributes) {
    const fs::path tree = folder / "tree";
    fs::create_directories(tree / "sub");
    writeText(tree / "sub/f", "f");
    fs::create_symlink("sub/f", tree / "link");
    // The value contains a NUL byte, so it must be copied as raw bytes of known length, not as a C
    // string.
    const std::string binary("a\0b", 3);
    // The empty item is the tree itself, so the root folder is excluded from backup and tagged
    // too.
    for (const char* item : {"sub/f", "sub", ""}) {
        manager.excludeFromBackup(fileURL(tree / item));
        ASSERT_EQ(::setxattr((tree / item).c_str(), "user.note", binary.data(), binary.size(), 0), 0);
    }
    const struct timespec times[2] = {{1000000000, 123456789}, {1200000000, 987654321}};
    for (const char* item : {"sub/f", "link", "sub", ""}) {
        // AT_SYMLINK_NOFOLLOW sets the link's own times, not those of the file it names.
        ASSERT_EQ(::utimensat(AT_FDCWD, (tree / item).c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << item;
    }
    ::chmod((tree / "sub").c_str(), 0750);

    manager.moveItem(fileURL(tree), fileURL(memory() / "tree"));
    // The link is checked for times only: Linux does not allow user attributes on links, so it
    // gets none in the loops above.
    for (const char* item : {"sub/f", "link", "sub", ""}) {
        struct stat info {};
        ASSERT_EQ(::lstat((memory() / "tree" / item).c_str(), &info), 0) << item;
        EXPECT_EQ(info.st_atim.tv_sec, times[0].tv_sec) << item;
        EXPECT_EQ(info.st_atim.tv_nsec, times[0].tv_nsec) << item;
        EXPECT_EQ(info.st_mtim.tv_sec, times[1].tv_sec) << item;
        EXPECT_EQ(info.st_mtim.tv_nsec, times[1].tv_nsec) << item;
    }
    for (const char* item : {"sub/f", "sub", ""}) {
        const URL moved = fileURL(memory() / "tree" / item);
        EXPECT_EQ(files::resourceValues(moved, {URLResourceKey::isExcludedFromBackupKey}).isExcludedFromBackup, true)
            << item;
        char value[8] = {};
        EXPECT_EQ(::getxattr((memory() / "tree" / item).c_str(), "user.note", value, sizeof value), 3) << item;
        EXPECT_EQ(std::string(value, 3), binary) << item;
    }
    EXPECT_EQ(modeOf(memory() / "tree/sub"), 0750u);
}

// A sparse file crosses with its holes: what it claims costs nothing, what it holds arrives.
TEST_F(MoveAcrossFileSystems, KeepsHoles) {
    // A 1 GiB file holding only "head" at 0 and "middle" at 512 MiB, with the rest as holes.
    const off_t size = off_t{1} << 30;
    {
        const int fd = ::open((folder / "sparse").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "head", 4, 0), 4);
        ASSERT_EQ(::pwrite(fd, "middle", 6, off_t{512} << 20), 6);
        ASSERT_EQ(::ftruncate(fd, size), 0);
        ::close(fd);
    }
    manager.moveItem(fileURL(folder / "sparse"), fileURL(memory() / "sparse"));
    struct stat info {};
    ASSERT_EQ(::stat((memory() / "sparse").c_str(), &info), 0);
    EXPECT_EQ(info.st_size, size);
    // st_blocks counts 512-byte units, so fewer than 1024 means under 512 KiB allocated for a 1
    // GiB file.
    EXPECT_LT(info.st_blocks, 1024);
    const int fd = ::open((memory() / "sparse").c_str(), O_RDONLY | O_CLOEXEC);
    char read[16] = {};
    EXPECT_EQ(::pread(fd, read, 4, 0), 4);
    EXPECT_EQ(::pread(fd, read + 4, 6, off_t{512} << 20), 6);
    // The last two bytes lie in a hole and must read back as zeros.
    EXPECT_EQ(::pread(fd, read + 10, 2, size - 2), 2);
    ::close(fd);
    EXPECT_EQ(std::string(read, 12), std::string("headmiddle\0\0", 12));
}

// A folder deeper than the common limit of 1,024 descriptors, and than PATH_MAX, goes whole.
TEST_F(FileManagerTest, RemoveItemOfAFolderDeeperThanTheDescriptorLimit) {
    // Each level is made and opened relative to the previous descriptor, which is closed straight
    // away. This builds 2100 levels without ever using a path longer than PATH_MAX or holding more
    // than one descriptor open.
    int fd = ::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; level < 2100 && fd >= 0; ++level) {
        ASSERT_EQ(::mkdirat(fd, "a", 0700), 0) << level;
        const int next = ::openat(fd, "a", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::mkdirat(fd, "bottom", 0500), 0);  // read-only: its parent is writable, so it goes
    ::close(fd);
    // In a child process capped at 1024 descriptors, a removal that held one descriptor per level
    // could not reach the bottom.
    EXPECT_EQ(test::runInChild([&] {
                  const rlimit limit{1024, 1024};
                  ::setrlimit(RLIMIT_NOFILE, &limit);
                  manager.removeItem(fileURL(folder / "a"));
                  return std::string("removed");
              }),
              "removed");
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "a")));
}

TEST_F(FileManagerTest, ContentsOfDirectory) {
    fs::create_directory(folder / "sub");
    writeText(folder / "b.txt", "b");
    writeText(folder / ".hidden", "h");
    URL url = URL::fileURLWithPath(folder.path().string());
    std::vector<std::string> all;
    // Lists hidden items too and marks folders through hasDirectoryPath. The result is in name
    // order, as the expected vector requires.
    for (const URL& item : manager.contentsOfDirectory(url, std::nullopt, DirectoryEnumerationOptions::none)) {
        all.push_back(item.lastPathComponent() + (item.hasDirectoryPath() ? "/" : ""));
    }
    EXPECT_EQ(all, (std::vector<std::string>{".hidden", "b.txt", "sub/"}));
    // skipsHiddenFiles drops ".hidden", which leaves b.txt first and sub.
    auto visible = manager.contentsOfDirectory(url, std::vector<URLResourceKey>{URLResourceKey::isDirectoryKey},
                                               DirectoryEnumerationOptions::skipsHiddenFiles);
    ASSERT_EQ(visible.size(), 2u);
    EXPECT_EQ(visible[0].path(), (folder / "b.txt").string());
    // The path overload returns bare names, with no slash on folders.
    EXPECT_EQ(manager.contentsOfDirectory(folder.path().string()), (std::vector<std::string>{".hidden", "b.txt", "sub"}));
    EXPECT_EQ(systemErrorOf([&] { manager.contentsOfDirectory((folder / "nothing").string()); }), ENOENT);
    EXPECT_EQ(systemErrorOf([&] { manager.contentsOfDirectory((folder / "b.txt").string()); }), ENOTDIR);
}

TEST_F(FileManagerTest, RelationshipByIdentityAndWholeComponents) {
    fs::create_directories(folder / "a/b/inner");
    fs::create_directories(folder / "a/bc");
    fs::create_directory_symlink(folder / "a/b", folder / "link-to-b");
    struct Case {
        const char* directory;
        const char* item;
        URLRelationship expected;
    };
    // same is decided by identity, so a link to a/b is the same folder. contains works on whole
    // components, so an item inside the link or one that does not exist yet counts, but a/bc, a
    // parent, or a child asked the other way round does not.
    for (const Case& c : {Case{"a/b", "a/b", URLRelationship::same}, Case{"link-to-b", "a/b", URLRelationship::same},
                          Case{"a/b", "a/b/inner", URLRelationship::contains},
                          Case{"a/b", "link-to-b/inner", URLRelationship::contains},
                          Case{"a/b", "a/b/not-yet-there", URLRelationship::contains},
                          Case{"a/b", "a/bc", URLRelationship::other}, Case{"a/b", "a", URLRelationship::other},
                          Case{"a/b/inner", "a/b", URLRelationship::other}}) {
        URLRelationship found = URLRelationship::other;
        manager.getRelationship(&found, fileURL(folder / c.directory), fileURL(folder / c.item));
        EXPECT_EQ(found, c.expected) << c.directory << " / " << c.item;
    }
    URLRelationship ignored{};
    // A missing directory is an error (ENOENT) instead of the answer other.
    EXPECT_EQ(systemErrorOf([&] { manager.getRelationship(&ignored, fileURL(folder / "zz"), fileURL(folder / "a")); }),
              ENOENT);
}

TEST_F(FileManagerTest, DataOfAFileURL) {
    writeText(folder / "f", std::string("\0\x01\xff", 3));
    // The bytes come back exactly, NUL and 0xff included, whatever the reading options.
    EXPECT_EQ(manager.data(fileURL(folder / "f"), DataReadingOptions::mappedIfSafe), (Data{0, 1, 0xff}));
    EXPECT_EQ(systemErrorOf([&] { manager.data(fileURL(folder / "nothing"), DataReadingOptions::none); }), ENOENT);
    EXPECT_EQ(systemErrorOf([&] { manager.data(*URL::fromString("https://example.org/f"), DataReadingOptions::none); }),
              EPROTONOSUPPORT);
}

// save writes an empty file for empty data and overwrites unless told not to. withoutOverwriting,
// with or without atomic, gives EEXIST and leaves the old text. A missing parent gives ENOENT even
// when atomic.
TEST_F(FileManagerTest, SaveHonoursAtomicAndWithoutOverwriting) {
    URL target = fileURL(folder / "saved");
    manager.save(Data{}, target, DataWritingOptions::none);
    EXPECT_EQ(fs::file_size(folder / "saved"), 0u);
    manager.save(bytes("first"), target, DataWritingOptions::atomic);
    EXPECT_EQ(readText(folder / "saved"), "first");
    manager.save(bytes("2nd"), target, DataWritingOptions::none);
    EXPECT_EQ(readText(folder / "saved"), "2nd");
    for (DataWritingOptions options :
         {DataWritingOptions::withoutOverwriting, DataWritingOptions::atomic | DataWritingOptions::withoutOverwriting}) {
        EXPECT_EQ(systemErrorOf([&] { manager.save(bytes("lost"), target, options); }), EEXIST);
        EXPECT_EQ(readText(folder / "saved"), "2nd");
    }
    manager.save(bytes("new"), fileURL(folder / "fresh"), DataWritingOptions::atomic | DataWritingOptions::withoutOverwriting);
    EXPECT_EQ(readText(folder / "fresh"), "new");
    EXPECT_EQ(systemErrorOf([&] { manager.save(bytes("x"), fileURL(folder / "no/such/f"), DataWritingOptions::atomic); }),
              ENOENT);
    // Only the two targets exist afterwards, so no temporary file from an atomic save is left
    // behind.
    EXPECT_EQ(manager.contentsOfDirectory(folder.path().string()), (std::vector<std::string>{"fresh", "saved"}));
}

TEST_F(FileManagerTest, WritableAndDeletableForTheEffectiveUser) {
    writeText(folder / "file", "x");
    EXPECT_TRUE(manager.isWritableFile((folder / "file").string()));
    EXPECT_TRUE(manager.isDeletableFile((folder / "file").string()));
    EXPECT_FALSE(manager.isWritableFile((folder / "nothing").string()));
    EXPECT_FALSE(manager.isDeletableFile((folder / "nothing").string()));
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the other-user cases need root to switch users";
    }
    ::chmod(folder.path().c_str(), 0755);
    fs::create_directory(folder / "open");
    fs::create_directory(folder / "sticky");
    ::chmod((folder / "open").c_str(), 0777);
    ::chmod((folder / "sticky").c_str(), 01777);
    writeText(folder / "open/roots", "r");
    writeText(folder / "sticky/roots", "r");
    ::chmod((folder / "open/roots").c_str(), 0644);
    const std::string openRoots = (folder / "open/roots").string();
    const std::string stickyRoots = (folder / "sticky/roots").string();
    const std::string stickyMine = (folder / "sticky/mine").string();
    const std::string openFolder = (folder / "open").string();
    const std::string answers = test::runAsOrdinaryUser([&] {
        int created = ::open(stickyMine.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ::close(created);
        auto yes = [](bool answer) { return answer ? std::string("y") : std::string("n"); };
        // Expected "ynyynyn": the user creates its file; root's 0644 file is not writable; the
        // user's own file is; root's file in the world-writable folder is deletable; root's file
        // in the sticky folder is not; the user's own file there is; and the folder "open" is not,
        // since its parent is closed to this user.
        return yes(created >= 0) + yes(manager.isWritableFile(openRoots)) + yes(manager.isWritableFile(stickyMine)) +
               yes(manager.isDeletableFile(openRoots)) + yes(manager.isDeletableFile(stickyRoots)) +
               yes(manager.isDeletableFile(stickyMine)) + yes(manager.isDeletableFile(openFolder));
    });
    // Made its file; not writable, but its folder lets anyone delete it; in a sticky folder only the
    // owner of the item or of the folder; a folder in one not writable for this user.
    EXPECT_EQ(answers, "ynyynyn");
}

TEST_F(FileManagerTest, ExcludeFromBackupSetsTheFreedesktopAttribute) {
    writeText(folder / "file", "x");
    manager.excludeFromBackup(fileURL(folder / "file"));
    char value[16] = {};
    // Exclusion is stored as the attribute user.xdg.robots.backup holding the 5 bytes "false".
    ssize_t length = ::getxattr((folder / "file").c_str(), "user.xdg.robots.backup", value, sizeof value);
    ASSERT_EQ(length, 5) << std::strerror(errno);
    EXPECT_EQ(std::string(value, 5), "false");

    // Nothing there: nothing done, nothing made.
    manager.excludeFromBackup(fileURL(folder / "nothing"));
    EXPECT_FALSE(fs::exists(folder / "nothing"));

    // A file system without user attributes gives its error (on a file of our own: on another
    // user's, an ordinary user is refused first).
    EXPECT_EQ(systemErrorOf([&] { manager.excludeFromBackup(fileURL("/proc/self/comm")); }), ENOTSUP);
}

// A test double whose caches list is empty.
class NoCachesManager : public FileManager {
public:
    // Lists nothing for any directory, so whatever reads the caches folder through urls() finds
    // none.
    std::vector<URL> urls(SearchPathDirectory, SearchPathDomainMask) const override { return {}; }
};

class ApplicationCachesTest : public FileManagerTest {
protected:
    // Makes a bundle folder with the given Info.json. It can use folder because the base fixture's
    // members are built before this class's members.
    static fs::path withInfo(const fs::path& path, const std::string& info) {
        fs::create_directory(path);
        writeText(path / "Info.json", info);
        return path;
    }
    // bundle has an identifier and bare has only a name, giving one bundle that can name a caches
    // folder and one that cannot.
    Bundle bundle{withInfo(folder / "bundle", R"({"CFBundleIdentifier": "org.example.Tool"})")};
    Bundle bare{withInfo(folder / "bare", R"({"CFBundleName": "Bare"})")};
};

// The folder is the caches folder plus the bundle identifier, created on the way. A relative or
// unset XDG_CACHE_HOME falls back to HOME/.cache.
TEST_F(ApplicationCachesTest, MadeBelowTheCachesFolder) {
    ScopedEnvironment home("HOME", (folder / "home").string());
    {
        ScopedEnvironment cache("XDG_CACHE_HOME", (folder / "cache").string());
        URL url = manager.applicationCachesDirectory(bundle);
        EXPECT_EQ(url.path(), (folder / "cache/org.example.Tool").string());
        EXPECT_TRUE(fs::is_directory(folder / "cache/org.example.Tool"));
    }
    {
        ScopedEnvironment cache("XDG_CACHE_HOME", "relative");
        EXPECT_EQ(manager.applicationCachesDirectory(bundle).path(), (folder / "home/.cache/org.example.Tool").string());
    }
    ScopedEnvironment cache("XDG_CACHE_HOME", std::nullopt);
    EXPECT_EQ(manager.applicationCachesDirectory(bundle).path(), (folder / "home/.cache/org.example.Tool").string());
    EXPECT_TRUE(fs::is_directory(folder / "home/.cache/org.example.Tool"));
}

// An existing file with that name is returned as it is, neither replaced nor rejected.
TEST_F(ApplicationCachesTest, AnExistingFileIsReturnedAsItIs) {
    ScopedEnvironment cache("XDG_CACHE_HOME", (folder / "cache").string());
    fs::create_directory(folder / "cache");
    writeText(folder / "cache/org.example.Tool", "a file");
    EXPECT_EQ(manager.applicationCachesDirectory(bundle).path(), (folder / "cache/org.example.Tool").string());
    EXPECT_EQ(readText(folder / "cache/org.example.Tool"), "a file");
}

TEST_F(ApplicationCachesTest, NoIdentifierOrNoCachesFolderCannotName) {
    ScopedEnvironment cache("XDG_CACHE_HOME", (folder / "cache").string());
    NoCachesManager noCaches;
    // The calls go through FileManagerProtocol pointers, so the NoCachesManager override of urls
    // is the one reached.
    for (auto [manager, bundle] : {std::pair<FileManagerProtocol*, const Bundle*>{&this->manager, &bare},
                                   std::pair<FileManagerProtocol*, const Bundle*>{&noCaches, &this->bundle}}) {
        try {
            manager->applicationCachesDirectory(*bundle);
            ADD_FAILURE() << "named a caches folder";
        } catch (const FileManagerError& error) {
            EXPECT_TRUE(error.isCantGetTemporaryDirectory());
        }
    }
    // Neither failure created the caches folder.
    EXPECT_FALSE(fs::exists(folder / "cache"));
    // The test program has no bundle information of its own.
    EXPECT_THROW(manager.applicationCachesDirectory(), FileManagerError);
}

TEST_F(ApplicationCachesTest, AnIdentifierThatIsNoPlainNameCannotName) {
    ScopedEnvironment cache("XDG_CACHE_HOME", (folder / "cache").string());
    // Each identifier that is empty, a dot entry or contains a slash is refused. "../escape" would
    // resolve to folder/escape, which must not appear.
    for (const char* identifier : {"", ".", "..", "../escape", "a/b"}) {
        writeText(folder / "bundle/Info.json", std::string(R"({"CFBundleIdentifier": ")") + identifier + "\"}");
        EXPECT_THROW(manager.applicationCachesDirectory(Bundle(folder / "bundle")), FileManagerError) << identifier;
    }
    EXPECT_FALSE(fs::exists(folder / "escape"));
}

}  // namespace
}  // namespace vx

namespace vx {
namespace {

// unzipItem lets ArchiveError from a bad archive through unchanged, refuses non-file URLs with
// EPROTONOSUPPORT, and creates no output folder in either case.
TEST_F(FileManagerTest, UnzipItemTakesFileURLsAndPassesArchiveErrorsOn) {
    writeText(folder / "not.zip", "plain text");
    EXPECT_THROW(manager.unzipItem(fileURL(folder / "not.zip"), fileURL(folder / "out")), files::ArchiveError);
    EXPECT_EQ(systemErrorOf([&] { manager.unzipItem(*URL::fromString("https://example.org/a.zip"), fileURL(folder / "out")); }),
              EPROTONOSUPPORT);
    EXPECT_FALSE(fs::exists(folder / "out"));
}

}  // namespace
}  // namespace vx
