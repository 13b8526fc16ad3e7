#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <grp.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "Util/Extensions/FileManager.hpp"
#include "bundle/Bundle.hpp"
#include "files/Unzip.hpp"
#include "support/files/TemporaryFolder.hpp"

namespace vx {
namespace {

namespace fs = std::filesystem;
using test::readText;
using test::ScopedEnvironment;
using test::TemporaryFolder;
using test::writeText;

Data bytes(const std::string& text) { return Data(text.begin(), text.end()); }

URL fileURL(const fs::path& path) { return URL::fileURLWithPath(path.string(), false); }

// The errno of the system error `body` throws; 0 when it throws none.
int systemErrorOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const fs::filesystem_error& error) {
        return error.code().value();
    }
    return 0;
}

mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

bool isAnotherFileSystem(const fs::path& path, const fs::path& than) {
    struct stat one {}, other {};
    return ::stat(path.c_str(), &one) == 0 && ::stat(than.c_str(), &other) == 0 && one.st_dev != other.st_dev;
}

class FileManagerTest : public ::testing::Test {
protected:
    FileManager& manager = *FileManager::defaultManager();
    TemporaryFolder folder;
};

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
    writeText(folder / "config/user-dirs.dirs",
              "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
              "XDG_DOCUMENTS_DIR=\"/srv/docs\"\nXDG_DOWNLOAD_DIR=\"relative/ignored\"\n");
    const auto user = SearchPathDomainMask::userDomainMask;
    struct Case {
        SearchPathDirectory directory;
        std::vector<std::string> paths;
    };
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
    EXPECT_TRUE(manager.urls(SearchPathDirectory::cachesDirectory, SearchPathDomainMask::systemDomainMask).empty());
    EXPECT_EQ(manager.urls(SearchPathDirectory::cachesDirectory, SearchPathDomainMask::allDomainsMask).size(), 1u);
}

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
        bool isDirectory = false;
        EXPECT_EQ(manager.fileExists((folder / c.name).string()), c.exists) << c.name;
        EXPECT_EQ(manager.fileExists((folder / c.name).string(), &isDirectory), c.exists) << c.name;
        EXPECT_EQ(isDirectory, c.isDirectory) << c.name;
    }
}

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

TEST_F(FileManagerTest, RemoveItemNeverFollowsLinks) {
    TemporaryFolder outside;
    writeText(outside / "keep.txt", "keep");
    fs::create_directories(folder / "tree/sub/deeper");
    writeText(folder / "tree/sub/deeper/f", "f");
    writeText(folder / "tree/.hidden", "h");
    fs::create_directory_symlink(outside.path(), folder / "tree/sub/outside-link");
    fs::create_symlink(folder / "missing", folder / "tree/dangling");
    ::chmod((folder / "tree/sub/deeper").c_str(), 0500);

    manager.removeItem(URL::fileURLWithPath((folder / "tree").string()));
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "tree")));
    EXPECT_EQ(readText(outside / "keep.txt"), "keep");

    fs::create_directory_symlink(outside.path(), folder / "link");
    manager.removeItem(fileURL(folder / "link"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "link")));
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));

    fs::create_symlink(folder / "missing", folder / "dangling");
    manager.removeItem(fileURL(folder / "dangling"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "dangling")));

    EXPECT_EQ(systemErrorOf([&] { manager.removeItem(fileURL(folder / "nothing")); }), ENOENT);
    EXPECT_EQ(systemErrorOf([&] { manager.removeItem(*URL::fromString("https://example.org/x")); }), EPROTONOSUPPORT);
}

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

TEST_F(FileManagerTest, CreateDirectoryWithAndWithoutIntermediates) {
    manager.createDirectory(URL::fileURLWithPath((folder / "x/y/z").string(), true), true, std::nullopt);
    EXPECT_TRUE(fs::is_directory(folder / "x/y/z"));
    manager.createDirectory((folder / "x/y/z").string(), true, std::nullopt);  // there already: fine
    EXPECT_EQ(systemErrorOf([&] { manager.createDirectory((folder / "x/y/z").string(), false, std::nullopt); }), EEXIST);
    EXPECT_EQ(systemErrorOf([&] { manager.createDirectory((folder / "p/q").string(), false, std::nullopt); }), ENOENT);
    manager.createDirectory((folder / "shared").string(), false, FileAttributes{{FileAttributeKeys::posixPermissions, 0750}});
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

TEST_F(FileManagerTest, ContentsAtPathIsNoneWhenUnreadable) {
    writeText(folder / "file", "abc");
    fs::create_directory(folder / "dir");
    EXPECT_EQ(manager.contents((folder / "file").string()), bytes("abc"));
    EXPECT_EQ(manager.contents((folder / "nothing").string()), std::nullopt);
    EXPECT_EQ(manager.contents((folder / "dir").string()), std::nullopt);
}

// A pipe with a writer that never writes, a device and a folder: none is read, and nothing waits.
TEST_F(FileManagerTest, ContentsOfAnythingButARegularFileIsNoneWithoutWaiting) {
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
    const int writer = ::open((folder / "pipe").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "x", 1), 1);
    auto read = std::async(std::launch::async, [&] { return manager.contents((folder / "pipe").string()); });
    const bool answered = read.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    ::close(writer);  // ends a read that blocked
    EXPECT_TRUE(answered);
    EXPECT_EQ(read.get(), std::nullopt);

    EXPECT_EQ(manager.contents("/dev/null"), std::nullopt);
    EXPECT_EQ(systemErrorOf([&] { manager.data(fileURL("/dev/null"), DataReadingOptions{}); }), EINVAL);
    fs::create_directory(folder / "dir");
    EXPECT_EQ(systemErrorOf([&] { manager.data(fileURL(folder / "dir"), DataReadingOptions{}); }), EISDIR);
}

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

// /dev/shm is another file system than the disk the test folders live on.
TEST_F(FileManagerTest, MoveAcrossFileSystemsCopiesLinksAndModes) {
    if (!isAnotherFileSystem("/dev/shm", folder.path())) {
        GTEST_SKIP() << "no second file system at /dev/shm";
    }
    TemporaryFolder memory("/dev/shm");
    fs::create_directories(folder / "tree/sub");
    writeText(folder / "tree/sub/script", "#!/bin/sh\n");
    ::chmod((folder / "tree/sub/script").c_str(), 04750);  // the copy drops set-user-ID
    ::chmod((folder / "tree/sub").c_str(), 0710);
    fs::create_symlink("sub/script", folder / "tree/relative-link");
    fs::create_symlink("/etc", folder / "tree/absolute-link");

    manager.moveItem(fileURL(folder / "tree"), fileURL(memory / "tree"));
    EXPECT_FALSE(fs::exists(folder / "tree"));
    EXPECT_EQ(readText(memory / "tree/sub/script"), "#!/bin/sh\n");
    EXPECT_EQ(modeOf(memory / "tree/sub/script"), 0750u);
    EXPECT_EQ(modeOf(memory / "tree/sub"), 0710u);
    EXPECT_EQ(fs::read_symlink(memory / "tree/relative-link"), "sub/script");
    EXPECT_EQ(fs::read_symlink(memory / "tree/absolute-link"), "/etc");

    // And back, onto a taken name: refused, both intact, no copy left over.
    writeText(folder / "taken", "taken");
    EXPECT_EQ(systemErrorOf([&] { manager.moveItem(fileURL(memory / "tree"), fileURL(folder / "taken")); }), EEXIST);
    EXPECT_EQ(readText(folder / "taken"), "taken");
    EXPECT_TRUE(fs::exists(memory / "tree/sub/script"));
    manager.moveItem(fileURL(memory / "tree/sub/script"), fileURL(folder / "script"));
    EXPECT_EQ(modeOf(folder / "script"), 0750u);
    EXPECT_EQ(manager.contentsOfDirectory(folder.path().string()), (std::vector<std::string>{"script", "taken"}));
}

TEST_F(FileManagerTest, MoveAcrossFileSystemsKeepsTheSourceWhenCopyingFails) {
    if (!isAnotherFileSystem("/dev/shm", folder.path())) {
        GTEST_SKIP() << "no second file system at /dev/shm";
    }
    TemporaryFolder memory("/dev/shm");
    fs::create_directories(memory / "tree");
    writeText(memory / "tree/a", "a");
    ASSERT_EQ(::mkfifo((memory / "tree/pipe").c_str(), 0600), 0);  // not copied: the move fails
    EXPECT_EQ(systemErrorOf([&] { manager.moveItem(fileURL(memory / "tree"), fileURL(folder / "tree")); }), ENOTSUP);
    EXPECT_TRUE(fs::exists(memory / "tree/a"));
    EXPECT_TRUE(manager.contentsOfDirectory(folder.path().string()).empty());
}

// Runs the scope as the unprivileged user "nobody" (the effective ids only, so root comes back);
// as nobody already when the tests do not run as root.
class AsOrdinaryUser {
public:
    static constexpr uid_t user = 65534;
    static constexpr gid_t group = 65534;
    AsOrdinaryUser() {
        if (::geteuid() != 0) {
            switched_ = true;
            return;
        }
        groups_.resize(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
        groups_.resize(static_cast<std::size_t>(std::max(::getgroups(static_cast<int>(groups_.size()), groups_.data()), 0)));
        root_ = ::setgroups(0, nullptr) == 0 && ::setegid(group) == 0 && ::seteuid(user) == 0;
        switched_ = root_;
        if (!root_) {
            restore();
        }
    }
    ~AsOrdinaryUser() {
        if (root_) {
            restore();
        }
    }
    AsOrdinaryUser(const AsOrdinaryUser&) = delete;
    AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;
    bool switched() const { return switched_; }
    // Gives the tree to the user the scope runs as.
    static void hand(const fs::path& root) {
        if (::geteuid() != 0) {
            return;
        }
        ASSERT_EQ(::lchown(root.c_str(), user, group), 0);
        for (const auto& item : fs::recursive_directory_iterator(root)) {
            ASSERT_EQ(::lchown(item.path().c_str(), user, group), 0);
        }
    }

private:
    void restore() {
        ::seteuid(0);
        ::setegid(0);
        ::setgroups(groups_.size(), groups_.data());
    }
    std::vector<gid_t> groups_;
    bool root_ = false;
    bool switched_ = false;
};

// A read-only folder copied before an unreadable file fails the copy: the copy goes all the same.
TEST_F(FileManagerTest, FailedMoveAcrossFileSystemsLeavesNoHalfCopy) {
    if (!isAnotherFileSystem("/dev/shm", folder.path())) {
        GTEST_SKIP() << "no second file system at /dev/shm";
    }
    TemporaryFolder memory("/dev/shm");
    fs::create_directories(memory / "tree/a-read-only/inner");
    writeText(memory / "tree/a-read-only/inner/f", "f");
    writeText(memory / "tree/z-unreadable", "secret");
    AsOrdinaryUser::hand(memory.path());
    AsOrdinaryUser::hand(folder.path());
    ::chmod((memory / "tree/a-read-only").c_str(), 0555);
    ::chmod((memory / "tree/a-read-only/inner").c_str(), 0555);
    ::chmod((memory / "tree/z-unreadable").c_str(), 0);
    int error = 0;
    {
        AsOrdinaryUser nobody;
        if (!nobody.switched()) {
            GTEST_SKIP() << "cannot run as an ordinary user";
        }
        error = systemErrorOf([&] { manager.moveItem(fileURL(memory / "tree"), fileURL(folder / "tree")); });
    }
    EXPECT_EQ(error, EACCES);
    EXPECT_EQ(readText(memory / "tree/a-read-only/inner/f"), "f");
    EXPECT_EQ(readText(memory / "tree/z-unreadable"), "secret");
    EXPECT_EQ(manager.contentsOfDirectory(folder.path().string()), std::vector<std::string>{});
}

TEST_F(FileManagerTest, ContentsOfDirectory) {
    fs::create_directory(folder / "sub");
    writeText(folder / "b.txt", "b");
    writeText(folder / ".hidden", "h");
    URL url = URL::fileURLWithPath(folder.path().string());
    std::vector<std::string> all;
    for (const URL& item : manager.contentsOfDirectory(url, std::nullopt, DirectoryEnumerationOptions::none)) {
        all.push_back(item.lastPathComponent() + (item.hasDirectoryPath() ? "/" : ""));
    }
    EXPECT_EQ(all, (std::vector<std::string>{".hidden", "b.txt", "sub/"}));
    auto visible = manager.contentsOfDirectory(url, std::vector<URLResourceKey>{URLResourceKey::isDirectoryKey},
                                               DirectoryEnumerationOptions::skipsHiddenFiles);
    ASSERT_EQ(visible.size(), 2u);
    EXPECT_EQ(visible[0].path(), (folder / "b.txt").string());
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
    EXPECT_EQ(systemErrorOf([&] { manager.getRelationship(&ignored, fileURL(folder / "zz"), fileURL(folder / "a")); }),
              ENOENT);
}

TEST_F(FileManagerTest, DataOfAFileURL) {
    writeText(folder / "f", std::string("\0\x01\xff", 3));
    EXPECT_EQ(manager.data(fileURL(folder / "f"), DataReadingOptions::mappedIfSafe), (Data{0, 1, 0xff}));
    EXPECT_EQ(systemErrorOf([&] { manager.data(fileURL(folder / "nothing"), DataReadingOptions::none); }), ENOENT);
    EXPECT_EQ(systemErrorOf([&] { manager.data(*URL::fromString("https://example.org/f"), DataReadingOptions::none); }),
              EPROTONOSUPPORT);
}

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
    EXPECT_EQ(manager.contentsOfDirectory(folder.path().string()), (std::vector<std::string>{"fresh", "saved"}));
}

// Runs `body` on this thread as the unprivileged user 65534. The raw system
// calls change this thread's credentials only (glibc's wrappers change every
// thread's), and the saved root ids let it switch back.
bool asNobody(const std::function<bool()>& body) {
    if (::syscall(SYS_setresgid, -1, 65534, -1) != 0 || ::syscall(SYS_setresuid, -1, 65534, -1) != 0) {
        return false;
    }
    bool result = body();
    EXPECT_EQ(::syscall(SYS_setresuid, -1, 0, -1), 0);
    EXPECT_EQ(::syscall(SYS_setresgid, -1, 0, -1), 0);
    return result;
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
    EXPECT_TRUE(asNobody([&] {
        int created = ::open(stickyMine.c_str(), O_CREAT | O_WRONLY, 0644);
        EXPECT_GE(created, 0);
        ::close(created);
        EXPECT_FALSE(manager.isWritableFile(openRoots));
        EXPECT_TRUE(manager.isWritableFile(stickyMine));
        // Not writable, but its folder lets anyone delete it.
        EXPECT_TRUE(manager.isDeletableFile(openRoots));
        // A sticky folder: only the owner of the item or of the folder.
        EXPECT_FALSE(manager.isDeletableFile(stickyRoots));
        EXPECT_TRUE(manager.isDeletableFile(stickyMine));
        // Its parent is not writable for this user.
        EXPECT_FALSE(manager.isDeletableFile(openFolder));
        return true;
    }));
}

TEST_F(FileManagerTest, ExcludeFromBackupSetsTheFreedesktopAttribute) {
    writeText(folder / "file", "x");
    manager.excludeFromBackup(fileURL(folder / "file"));
    char value[16] = {};
    ssize_t length = ::getxattr((folder / "file").c_str(), "user.xdg.robots.backup", value, sizeof value);
    ASSERT_EQ(length, 5) << std::strerror(errno);
    EXPECT_EQ(std::string(value, 5), "false");

    // Nothing there: nothing done, nothing made.
    manager.excludeFromBackup(fileURL(folder / "nothing"));
    EXPECT_FALSE(fs::exists(folder / "nothing"));

    // A file system without user attributes gives its error.
    EXPECT_EQ(systemErrorOf([&] { manager.excludeFromBackup(fileURL("/proc/version")); }), ENOTSUP);
}

// A test double whose caches list is empty.
class NoCachesManager : public FileManager {
public:
    std::vector<URL> urls(SearchPathDirectory, SearchPathDomainMask) const override { return {}; }
};

class ApplicationCachesTest : public FileManagerTest {
protected:
    static fs::path withInfo(const fs::path& path, const std::string& info) {
        fs::create_directory(path);
        writeText(path / "Info.json", info);
        return path;
    }
    Bundle bundle{withInfo(folder / "bundle", R"({"CFBundleIdentifier": "org.example.Tool"})")};
    Bundle bare{withInfo(folder / "bare", R"({"CFBundleName": "Bare"})")};
};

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
    for (auto [manager, bundle] : {std::pair<FileManagerProtocol*, const Bundle*>{&this->manager, &bare},
                                   std::pair<FileManagerProtocol*, const Bundle*>{&noCaches, &this->bundle}}) {
        try {
            manager->applicationCachesDirectory(*bundle);
            ADD_FAILURE() << "named a caches folder";
        } catch (const FileManagerError& error) {
            EXPECT_TRUE(error.isCantGetTemporaryDirectory());
        }
    }
    EXPECT_FALSE(fs::exists(folder / "cache"));
    // The test program has no bundle information of its own.
    EXPECT_THROW(manager.applicationCachesDirectory(), FileManagerError);
}

TEST_F(ApplicationCachesTest, AnIdentifierThatIsNoPlainNameCannotName) {
    ScopedEnvironment cache("XDG_CACHE_HOME", (folder / "cache").string());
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

TEST_F(FileManagerTest, UnzipItemTakesFileURLsAndPassesArchiveErrorsOn) {
    writeText(folder / "not.zip", "plain text");
    EXPECT_THROW(manager.unzipItem(fileURL(folder / "not.zip"), fileURL(folder / "out")), files::ArchiveError);
    EXPECT_EQ(systemErrorOf([&] { manager.unzipItem(*URL::fromString("https://example.org/a.zip"), fileURL(folder / "out")); }),
              EPROTONOSUPPORT);
    EXPECT_FALSE(fs::exists(folder / "out"));
}

}  // namespace
}  // namespace vx
