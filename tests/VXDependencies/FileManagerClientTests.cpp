/*
 * Tests the FileManager dependency client, a value whose operations are replaceable function
 * fields. live() builds the live client once and every test shares it. The checks cover the
 * streamed checksum against a one-shot digest and system errors that carry errno and the path.
 * They also cover the default client reporting and throwing, custom closures passing arguments and
 * results through, and every context resolving to the live behaviour. Further checks cover item
 * attributes, directory creation, moves that never replace, unzipping that keeps everything inside
 * the destination, the application support path, and how a long unzip holds the client's lock.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <any>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "VXDependencies/Dep+FileManager.hpp"
#include "bundle/Bundle.hpp"
#include "dependencies/DefaultValues.hpp"
#include "dependencies/IssueReporting.hpp"
#include "support/files/TemporaryFolder.hpp"
#include "support/files/ZipArchive.hpp"

namespace vx {
namespace {

namespace fs = std::filesystem;
using Client = FileManager::Dependency;
using test::readText;
using test::TemporaryFolder;
using test::tree;
using test::writeText;
using test::ZipMember;

URL fileURL(const fs::path& path) { return URL::fileURLWithPath(path.string(), false); }

// A function-local static, so the live client is built on first use and shared, including by the
// concurrency test's threads.
const Client& live() {
    static const Client client = deps::liveValue<Client>();
    return client;
}

// The system error `body` throws (its errno and text); errno 0 when it throws none.
std::pair<int, std::string> systemErrorOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const std::system_error& error) {
        return {error.code().value(), error.what()};
    }
    return {0, ""};
}

// Digests the whole string in one EVP_Digest call and renders it as lowercase hex. It is the
// reference for the client's checksum of the same bytes read from a file.
std::string oneShotMD5(const std::string& bytes) {
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), value, &length, EVP_md5(), nullptr);
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        // The high nibble goes first, so a byte 0xd4 becomes "d4".
        text += digits[value[i] >> 4];
        text += digits[value[i] & 0xf];
    }
    return text;
}

TEST(FileManagerClientChecksum, DigestsOfKnownTextsAndOfChunkBoundaries) {
    TemporaryFolder folder;
    // Known text/digest pairs, including the empty text, each written to a file and checksummed
    // through the client.
    const std::pair<std::string, std::string> rfc1321[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [text, digest] : rfc1321) {
        writeText(folder / "text", text);
        EXPECT_EQ(live().createChecksum(fileURL(folder / "text")), digest) << text;
    }
    // A fixed seed makes the random bytes the same on every run.
    std::mt19937 random(49);
    // Sizes straddle 1 MiB: 1048575, 1048576 and 1048577 bytes, plus 3145745 bytes, which is 3 MiB
    // with 17 bytes left over.
    for (std::size_t size : {(1u << 20) - 1, 1u << 20, (1u << 20) + 1, (3u << 20) + 17}) {
        std::string bytes(size, '\0');
        for (char& byte : bytes) byte = static_cast<char>(random());
        writeText(folder / "random", bytes);
        EXPECT_EQ(live().createChecksum(fileURL(folder / "random")), oneShotMD5(bytes)) << size;
    }
}

TEST(FileManagerClientChecksum, AnythingButAReadableRegularFileIsAnError) {
    TemporaryFolder folder;
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    struct Case {
        fs::path path;
        int error;
    };
    // Each case pairs a path with the errno the checksum must fail with. The FIFO must be refused
    // without waiting for a writer.
    const Case cases[] = {
        {folder / "missing", ENOENT},
        {folder.path(), EISDIR},
        {folder / "fifo", ENOTSUP},  // no writer: refused at once, never waited for
        {"/dev/zero", ENOTSUP},
        {"/proc/self/mem", EIO},  // a regular file whose first read fails
    };
    for (const Case& c : cases) {
        std::string digest;
        // The error text must name the path. `digest` stays empty because the call throws before
        // anything is assigned.
        const auto [error, text] = systemErrorOf([&] { digest = live().createChecksum(fileURL(c.path)); });
        EXPECT_EQ(error, c.error) << c.path;
        EXPECT_NE(text.find(c.path.string()), std::string::npos) << text;
        EXPECT_EQ(digest, "") << c.path;
    }
}

// Calls one field of the client with harmless arguments.
struct Field {
    const char* name;
    std::function<void(const Client&)> call;
};

// One entry for each field that must throw when unimplemented, each called with the harmless path
// /nowhere. urls is left out because it behaves differently, as checked below.
std::vector<Field> throwingFields() {
    const URL url = fileURL("/nowhere");
    return {
        {"attributesOfItem", [](const Client& c) { c.attributesOfItem("/nowhere"); }},
        {"contentsOfDirectory", [url](const Client& c) { c.contentsOfDirectory(url, std::nullopt, std::nullopt); }},
        {"createChecksum", [url](const Client& c) { c.createChecksum(url); }},
        {"createDirectory", [url](const Client& c) { c.createDirectory(url, false, nullptr); }},
        {"isDirectory", [url](const Client& c) { c.isDirectory(url); }},
        {"moveItem", [url](const Client& c) { c.moveItem(url, url); }},
        {"removeItem", [url](const Client& c) { c.removeItem(url); }},
        {"unzipItem", [url](const Client& c) { c.unzipItem(url, url); }},
        {"url",
         [url](const Client& c) {
             c.url(SearchPathDirectory::cachesDirectory, SearchPathDomainMask::userDomainMask, url, false);
         }},
    };
}

// On a default-constructed client each field reports exactly one issue, "Unimplemented: '<name>'",
// and throws UnimplementedError naming that field.
TEST(FileManagerClient, UnimplementedFieldsReportOnceAndThrow) {
    const Client client;
    for (const Field& field : throwingFields()) {
        // A fresh capture for each field, so the issue count belongs to that single call.
        deps::IssueCapture capture;
        try {
            field.call(client);
            // Reached only if the call returned normally.
            ADD_FAILURE() << field.name << " did not throw";
        } catch (const deps::UnimplementedError& error) {
            EXPECT_EQ(error.endpoint(), field.name);
        }
        const auto issues = capture.issues();
        ASSERT_EQ(issues.size(), 1u) << field.name;
        EXPECT_EQ(issues[0].message, std::string("Unimplemented: '") + field.name + "'");
    }
    deps::IssueCapture capture;
    // urls is the exception: unimplemented, it returns an empty list and reports nothing.
    EXPECT_TRUE(client.urls(SearchPathDirectory::cachesDirectory, SearchPathDomainMask::userDomainMask).empty());
    EXPECT_TRUE(capture.issues().empty());
}

TEST(FileManagerClient, CustomClosuresPassArgumentsResultsAndErrorsThrough) {
    std::vector<std::string> calls;
    const URL a = fileURL("/a"), b = fileURL("/b");
    // Holds the posix permissions 0700 (448 in decimal), which the createDirectory closure reads
    // back and prints as "448".
    const auto box = combine::lockProtectedBox(
        [] { return std::optional<FileAttributes>(FileAttributes{{FileAttributeKeys::posixPermissions, 0700u}}); });
    Client client(
        [&](const std::string& path) {
            calls.push_back("attributes " + path);
            return FileAttributes{{FileAttributeKeys::size, std::uint64_t{3}}};
        },
        [&](const URL& url, const std::optional<std::vector<URLResourceKey>>& keys,
            const std::optional<DirectoryEnumerationOptions>& options) {
            // The key list has size 1, and skipsHiddenFiles converts to 4, giving "contents /a 1
            // 4". 99 would mark an absent argument.
            calls.push_back("contents " + url.path() + " " + std::to_string(keys ? keys->size() : 99) + " " +
                            std::to_string(options ? static_cast<unsigned>(*options) : 99u));
            return std::vector<URL>{a, b};
        },
        [&](const URL& url) { return "sum of " + url.path(); },
        [&](const URL& url, bool intermediates, const Client::AttributesBox& attributes) {
            calls.push_back("mkdir " + url.path() + (intermediates ? " -p " : " ") +
                            std::to_string(std::any_cast<unsigned>(
                                attributes->uncheckedValue()->at(FileAttributeKeys::posixPermissions))));
        },
        [&](const URL& url) { return url == a; },
        [&](const URL& source, const URL& destination) {
            calls.push_back("move " + source.path() + " " + destination.path());
        },
        [&](const URL&) { throw std::system_error(EACCES, std::generic_category(), "remove"); },
        [&](const URL&, const URL&) { throw std::runtime_error("bad archive"); },
        [&](SearchPathDirectory directory, SearchPathDomainMask, const std::optional<URL>& appropriateFor, bool create) {
            // downloadsDirectory converts to 6, so the call below records "url 6 /b create".
            calls.push_back("url " + std::to_string(static_cast<int>(directory)) + " " +
                            (appropriateFor ? appropriateFor->path() : "-") + (create ? " create" : ""));
            return a;
        },
        [&](SearchPathDirectory, SearchPathDomainMask) { return std::vector<URL>{b}; });

    EXPECT_EQ(std::any_cast<std::uint64_t>(client.attributesOfItem("/p").at(FileAttributeKeys::size)), 3u);
    EXPECT_EQ(client.contentsOfDirectory(a, std::vector<URLResourceKey>{URLResourceKey::isDirectoryKey},
                                         DirectoryEnumerationOptions::skipsHiddenFiles),
              (std::vector<URL>{a, b}));
    EXPECT_EQ(client.createChecksum(b), "sum of /b");
    client.createDirectory(b, true, box);
    EXPECT_TRUE(client.isDirectory(a));
    EXPECT_FALSE(client.isDirectory(b));
    client.moveItem(a, b);
    EXPECT_EQ(systemErrorOf([&] { client.removeItem(a); }).first, EACCES);
    EXPECT_THROW(client.unzipItem(a, b), std::runtime_error);
    EXPECT_EQ(client.url(SearchPathDirectory::downloadsDirectory, SearchPathDomainMask::userDomainMask, b, true), a);
    EXPECT_EQ(client.urls(SearchPathDirectory::cachesDirectory, SearchPathDomainMask::userDomainMask),
              (std::vector<URL>{b}));
    // Only the closures that push are listed, in call order. The checksum, isDirectory, remove,
    // unzip and urls closures record nothing.
    EXPECT_EQ(calls, (std::vector<std::string>{"attributes /p", "contents /a 1 4", "mkdir /b -p 448", "move /a /b",
                                               "url 6 /b create"}));
    // A field replaced later is the one called.
    client.createChecksum = [](const URL&) { return std::string("replaced"); };
    EXPECT_EQ(client.createChecksum(a), "replaced");
}

TEST(FileManagerClient, TheKeyGivesTheLiveClientInEveryContext) {
    TemporaryFolder folder;
    writeText(folder / "f", "abc");
    // The key's live value, the fileManager() accessor, and the test and preview values all work
    // on real files.
    for (const Client& client : {deps::liveValue<Client>(), fileManager(), Client::testValue(), Client::previewValue()}) {
        EXPECT_EQ(client.createChecksum(fileURL(folder / "f")), "900150983cd24fb0d6963f7d28e17f72");
        EXPECT_TRUE(client.isDirectory(fileURL(folder.path())));
    }
}

template <class T>
T attribute(const FileAttributes& attributes, const std::string& key) {
    return std::any_cast<T>(attributes.at(key));
}

TEST(FileManagerClient, AttributesOfItems) {
    TemporaryFolder folder;
    writeText(folder / "file", "12345");
    ::chmod((folder / "file").c_str(), 0640);
    fs::create_directory(folder / "dir");
    fs::create_symlink("file", folder / "link");
    // lstat describes the file itself and gives the reference values for group, device, inode and
    // modification time.
    struct stat info {};
    ASSERT_EQ(::lstat((folder / "file").c_str(), &info), 0);

    const FileAttributes file = live().attributesOfItem((folder / "file").string());
    EXPECT_EQ(attribute<std::string>(file, FileAttributeKeys::type), FileAttributeTypes::regular);
    EXPECT_EQ(attribute<std::uint64_t>(file, FileAttributeKeys::size), 5u);
    EXPECT_EQ(attribute<std::uint64_t>(file, FileAttributeKeys::posixPermissions), 0640u);
    EXPECT_EQ(attribute<std::uint64_t>(file, FileAttributeKeys::ownerAccountID), ::getuid());
    EXPECT_EQ(attribute<std::uint64_t>(file, FileAttributeKeys::groupOwnerAccountID), info.st_gid);
    EXPECT_EQ(attribute<std::string>(file, FileAttributeKeys::ownerAccountName), ::getpwuid(::getuid())->pw_name);
    // A newly written file has a single link.
    EXPECT_EQ(attribute<std::uint64_t>(file, FileAttributeKeys::referenceCount), 1u);
    EXPECT_EQ(attribute<std::uint64_t>(file, FileAttributeKeys::systemNumber), info.st_dev);
    EXPECT_EQ(attribute<std::uint64_t>(file, FileAttributeKeys::systemFileNumber), info.st_ino);
    const auto modified = attribute<std::chrono::system_clock::time_point>(file, FileAttributeKeys::modificationDate);
    // Compared at whole seconds, through to_time_t and tv_sec.
    EXPECT_EQ(std::chrono::system_clock::to_time_t(modified), info.st_mtim.tv_sec);
    // A creation date is optional and checked only when present.
    if (file.count(FileAttributeKeys::creationDate) != 0) {
        EXPECT_LE(attribute<std::chrono::system_clock::time_point>(file, FileAttributeKeys::creationDate), modified);
    }

    const FileAttributes dir = live().attributesOfItem((folder / "dir").string());
    EXPECT_EQ(attribute<std::string>(dir, FileAttributeKeys::type), FileAttributeTypes::directory);
    const FileAttributes link = live().attributesOfItem((folder / "link").string());
    EXPECT_EQ(attribute<std::string>(link, FileAttributeKeys::type), FileAttributeTypes::symbolicLink);
    // The link's target is "file", so the link itself is 4 bytes.
    EXPECT_EQ(attribute<std::uint64_t>(link, FileAttributeKeys::size), 4u) << "the link's own size: its target's name";
    const FileAttributes device = live().attributesOfItem("/dev/null");
    EXPECT_EQ(attribute<std::string>(device, FileAttributeKeys::type), FileAttributeTypes::characterSpecial);
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    const FileAttributes fifo = live().attributesOfItem((folder / "fifo").string());
    // A FIFO maps to the unknown type.
    EXPECT_EQ(attribute<std::string>(fifo, FileAttributeKeys::type), FileAttributeTypes::unknown);

    const auto [error, text] = systemErrorOf([&] { live().attributesOfItem((folder / "missing").string()); });
    EXPECT_EQ(error, ENOENT);
    EXPECT_NE(text.find((folder / "missing").string()), std::string::npos) << text;
}

TEST(FileManagerClient, CreatesDirectories) {
    TemporaryFolder folder;
    const auto permissions = combine::lockProtectedBox(
        [] { return std::optional<FileAttributes>(FileAttributes{{FileAttributeKeys::posixPermissions, 0705u}}); });
    live().createDirectory(fileURL(folder / "plain"), false, nullptr);
    EXPECT_TRUE(fs::is_directory(folder / "plain"));
    // Without intermediates a missing parent is ENOENT; with them the whole chain is made and the
    // given permissions are applied exactly.
    EXPECT_EQ(systemErrorOf([&] { live().createDirectory(fileURL(folder / "a/b"), false, nullptr); }).first, ENOENT);
    live().createDirectory(fileURL(folder / "a/b"), true, permissions);
    EXPECT_EQ(fs::status(folder / "a/b").permissions(), static_cast<fs::perms>(0705));
    // An existing folder: an error without intermediates, none with them.
    EXPECT_EQ(systemErrorOf([&] { live().createDirectory(fileURL(folder / "plain"), false, nullptr); }).first, EEXIST);
    live().createDirectory(fileURL(folder / "plain"), true, nullptr);
    writeText(folder / "file", "x");
    // Even with intermediates, an existing file at the path is EEXIST, and its contents are left
    // alone.
    EXPECT_EQ(systemErrorOf([&] { live().createDirectory(fileURL(folder / "file"), true, nullptr); }).first, EEXIST);
    EXPECT_EQ(readText(folder / "file"), "x");
}

TEST(FileManagerClient, MovesNeverReplace) {
    TemporaryFolder folder;
    writeText(folder / "source", "s");
    writeText(folder / "target", "t");
    // An existing target makes the move fail with EEXIST and leaves both files as they were.
    EXPECT_EQ(systemErrorOf([&] { live().moveItem(fileURL(folder / "source"), fileURL(folder / "target")); }).first,
              EEXIST);
    EXPECT_EQ(readText(folder / "source"), "s");
    EXPECT_EQ(readText(folder / "target"), "t");
    live().moveItem(fileURL(folder / "source"), fileURL(folder / "free"));
    EXPECT_EQ(readText(folder / "free"), "s");
    EXPECT_FALSE(fs::exists(folder / "source"));
    fs::create_directories(folder / "dir/inner");
    writeText(folder / "dir/inner/f", "f");
    // A directory moves with its contents; tree() marks folders with a trailing "/".
    live().moveItem(fileURL(folder / "dir"), fileURL(folder / "moved"));
    EXPECT_EQ(tree(folder / "moved"), (std::map<std::string, std::string>{{"inner/", ""}, {"inner/f", "f"}}));
}

TEST(FileManagerClient, MovesAcrossFileSystems) {
    TemporaryFolder here;
    struct stat a {}, b {};
    // Skipped when /dev/shm is missing or on the same device as the temporary folder, since then
    // no move would cross file systems.
    if (::stat("/dev/shm", &b) != 0 || ::stat(here.path().c_str(), &a) != 0 || a.st_dev == b.st_dev) {
        GTEST_SKIP() << "no second file system beside the temporary folder";
    }
    TemporaryFolder there("/dev/shm");
    fs::create_directories(here / "dir/sub");
    writeText(here / "dir/sub/f", "f");
    writeText(there / "taken", "keep");
    // The refusal to replace holds across file systems too.
    EXPECT_EQ(systemErrorOf([&] { live().moveItem(fileURL(here / "dir"), fileURL(there / "taken")); }).first, EEXIST);
    EXPECT_EQ(readText(there / "taken"), "keep");
    live().moveItem(fileURL(here / "dir"), fileURL(there / "dir"));
    EXPECT_EQ(tree(there / "dir"), (std::map<std::string, std::string>{{"sub/", ""}, {"sub/f", "f"}}));
    // After a cross-device move the source tree is gone.
    EXPECT_FALSE(fs::exists(here / "dir"));
}

struct Archive {
    const char* name;
    std::vector<ZipMember> members;
    // The destination's tree afterwards; none: the call throws and changes nothing.
    std::optional<std::map<std::string, std::string>> tree;
};

TEST(FileManagerClient, UnzipsOnlyWhatStaysInsideTheDestination) {
    using Tree = std::map<std::string, std::string>;
    const Tree before{{"exists.txt", "old"}};
    // A nullopt tree means the whole archive is refused and nothing is written, not even the "ok"
    // member of the first row. Escaping names, writing through a planted link, overwriting a file,
    // duplicate names, a bad checksum and truncation are all refused. The set-user-ID member is
    // extracted without that bit. A name not marked UTF-8 is read as code page 437 and written out
    // as UTF-8.
    const std::vector<Archive> archives{
        {"dotdot", {{"ok", "1"}, {"../x", "escaped"}}, std::nullopt},
        {"absolute", {{"/abs/x", "escaped"}}, std::nullopt},
        {"dotdot inside", {{"a/../../x", "escaped"}}, std::nullopt},
        {"link out, then through it", {test::linkMember("link", "../outside"), {"link/f", "escaped"}}, std::nullopt},
        {"an existing file", {{"exists.txt", "new"}}, std::nullopt},
        {"the same name twice", {{"twice", "1"}, {"twice", "2"}}, std::nullopt},
        {"flipped CRC", {{"fine", "a"}, {"bad", "checked", S_IFREG | 0644, false, true}}, std::nullopt},
        {"truncated", {{"a", std::string(100, 'a')}}, std::nullopt},
        {"set-user-ID", {{"tool", "#!", S_IFREG | 04755}}, Tree{{"exists.txt", "old"}, {"tool", "#!"}}},
        {"code page 437 and UTF-8 names",
         {{"caf\x82-437", "c"}, {"caf\xC3\xA9-utf8", "u", S_IFREG | 0644, true}},
         Tree{{"caf\xC3\xA9-437", "c"}, {"caf\xC3\xA9-utf8", "u"}, {"exists.txt", "old"}}},
        {"nested, with an empty file",
         {test::folderMember("a/"), {"a/b/c.txt", "hello"}, {"a/empty", ""}},
         Tree{{"a/", ""}, {"a/b/", ""}, {"a/b/c.txt", "hello"}, {"a/empty", ""}, {"exists.txt", "old"}}},
    };
    // Each archive runs twice: once into work/out directly, once through the "via" symlink to it,
    // which must be accepted as a destination.
    for (bool throughLink : {false, true}) {
        for (const Archive& archive : archives) {
            TemporaryFolder folder;
            fs::create_directories(folder / "work/out");
            fs::create_directory(folder / "work/outside");
            writeText(folder / "work/out/exists.txt", "old");
            fs::create_directory_symlink(folder / "work/out", folder / "via");
            std::string bytes = test::zipArchive(archive.members);
            // Cutting the last 30 bytes leaves an archive that cannot be read to its end.
            if (std::string(archive.name) == "truncated") bytes.resize(bytes.size() - 30);
            writeText(folder / "archive.zip", bytes);
            // The "link out" member points from work/out to ../outside, so this snapshot shows
            // whether anything was written there.
            const Tree outside = tree(folder / "work/outside");
            const fs::path destination = throughLink ? folder / "via" : folder / "work/out";
            const std::string label = std::string(archive.name) + (throughLink ? " (through a link)" : "");
            if (archive.tree) {
                live().unzipItem(fileURL(folder / "archive.zip"), fileURL(destination));
                EXPECT_EQ(tree(folder / "work/out"), *archive.tree) << label;
            } else {
                EXPECT_THROW(live().unzipItem(fileURL(folder / "archive.zip"), fileURL(destination)), std::exception)
                    << label;
                EXPECT_EQ(tree(folder / "work/out"), before) << label;
            }
            EXPECT_EQ(tree(folder / "work/outside"), outside) << label;
            // None of the escaping names may land beside the destination or at the absolute path.
            EXPECT_FALSE(fs::exists(folder / "x") || fs::exists(folder / "work/x") || fs::exists("/abs")) << label;
            struct stat info {};
            if (::stat((folder / "work/out/tool").c_str(), &info) == 0) {
                // The archive gives mode 04755; the extracted file must have 0755.
                EXPECT_EQ(info.st_mode & 07777, 0755u) << "set-user-ID dropped";
            }
        }
    }
}

TEST(FileManagerClient, ApplicationSupportDirectoryOfPlainNamesOnly) {
    TemporaryFolder folder;
    test::ScopedEnvironment data("XDG_DATA_HOME", (folder / "data").string());
    struct Case {
        std::optional<std::string> name;
        std::optional<std::string> path;
    };
    // Only a single plain component names a folder under XDG_DATA_HOME. A missing name, "", ".",
    // ".." or a name containing "/" yields nullopt.
    const Case cases[] = {
        {"Vorta", (folder / "data/Vorta").string()},
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {".", std::nullopt},
        {"..", std::nullopt},
        {"a/b", std::nullopt},
    };
    for (const Case& c : cases) {
        TemporaryFolder bundleFolder;
        // The bundle's name comes from CFBundleName in Info.json; the no-name case writes an empty
        // object.
        writeText(bundleFolder / "Info.json", c.name ? "{\"CFBundleName\": \"" + *c.name + "\"}" : "{}");
        const std::optional<URL> url = live().applicationSupportDirectory(Bundle(bundleFolder.path()));
        EXPECT_EQ(url ? std::optional<std::string>(url->path()) : std::nullopt, c.path) << c.name.value_or("<none>");
    }
    Client failing = live();
    // A copy of the live client whose url field throws. applicationSupportDirectory goes through
    // that field and turns its error into nullopt instead of passing it on.
    failing.url = [](SearchPathDirectory, SearchPathDomainMask, const std::optional<URL>&, bool) -> URL {
        throw std::system_error(ENOTSUP, std::generic_category(), "url");
    };
    TemporaryFolder bundleFolder;
    writeText(bundleFolder / "Info.json", "{\"CFBundleName\": \"Vorta\"}");
    EXPECT_EQ(failing.applicationSupportDirectory(Bundle(bundleFolder.path())), std::nullopt);
}

// An unzip whose archive is a FIFO waits in open until a writer comes, holding the client's
// lock all that time.
TEST(FileManagerClientConcurrency, ALongUnzipHoldsTheLockButNotTheChecksum) {
    TemporaryFolder folder;
    ASSERT_EQ(::mkfifo((folder / "slow.zip").c_str(), 0600), 0);
    writeText(folder / "f", "abc");
    std::atomic<int> order{0};
    std::atomic<int> unzipEnded{0}, otherEnded{0};
    // Opening a FIFO for reading blocks until a writer opens it, so this unzip stays inside its
    // call. Its exception, if any, is ignored; only when it ended counts.
    std::thread unzip([&] {
        try {
            live().unzipItem(fileURL(folder / "slow.zip"), fileURL(folder / "out"));
        } catch (const std::exception&) {
        }
        unzipEnded = ++order;
    });
    // Once the write end opens, the unzip is inside its call.
    int writer = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // A non-blocking write open of a FIFO fails until a reader has it open, so success means the
    // unzip's open has begun.
    while ((writer = ::open((folder / "slow.zip").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GE(writer, 0) << "the unzip never opened its archive";
    // isDirectory needs the lock the unzip holds, so it must not finish until the unzip does.
    std::thread other([&] {
        EXPECT_TRUE(live().isDirectory(fileURL(folder.path())));
        otherEnded = ++order;
    });
    // The checksum completes while the unzip is blocked, so it does not take that lock.
    EXPECT_EQ(live().createChecksum(fileURL(folder / "f")), "900150983cd24fb0d6963f7d28e17f72");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(otherEnded.load(), 0) << "a second call ran while the unzip held the lock";
    const std::string bytes = test::zipArchive({{"f", "x"}});
    // A real archive is written and the write end closed, so the unzip can read to its end and
    // release the lock.
    EXPECT_EQ(::write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(writer);
    unzip.join();
    other.join();
    // Both ended. Which one counted first is not told: the unzip's thread counts only after the
    // lock is free, when the other call may already be through.
    EXPECT_NE(unzipEnded.load(), 0);
    EXPECT_NE(otherEnded.load(), 0);
}

}  // namespace
}  // namespace vx
