/*
 * Unpacks zip archives built by the test support and checks the tree, modes and links that result,
 * and that bad archives are refused with nothing left behind. UnzipTest gives each test a
 * temporary folder, an archive path inside it and a destination "out" that unzip itself must
 * create. The refusals run as one parameterized test: each case builds its members from the folder
 * path, and the test checks that unzip throws and that the destination, the folder around it and
 * /etc/passwd are as they were. Tests that change the umask, rlimits or the user do so inside
 * test::runInChild or test::runAsOrdinaryUser.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <climits>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "files/Unzip.hpp"
#include "support/files/TemporaryFolder.hpp"
#include "support/files/ZipArchive.hpp"
#include "support/users/OrdinaryUser.hpp"

namespace vx::files {
namespace {

namespace fs = std::filesystem;
using test::readText;
using test::TemporaryFolder;
using test::writeText;

using Member = test::ZipMember;
using test::folderMember;
using test::linkMember;
using test::tree;
using test::zipArchive;

// Fixture shared by the plain tests and, through UnzipRefusals, by the parameterized ones.
class UnzipTest : public ::testing::Test {
protected:
    // Writes to the same archive.zip each time, so a test that loops over cases replaces the
    // previous archive and sends each one to its own destination.
    fs::path archive(const std::vector<Member>& members) {
        fs::path path = folder / "archive.zip";
        writeText(path, zipArchive(members));
        return path;
    }
    TemporaryFolder folder;
    // Not created by the fixture: unzip must make it, and several tests check it is still absent
    // after a refusal.
    fs::path destination = folder / "out";
};

TEST_F(UnzipTest, NestedFoldersAndAnEmptyFile) {
    // a/b/ has no member of its own but appears in the expected tree, so unzip creates folders a
    // file needs; tree lists folders with a trailing slash and empty text.
    unzip(archive({folderMember("a/"), {"a/b/c.txt", "hello"}, {"a/empty", ""}, {"top", "t"}}), destination);
    EXPECT_EQ(tree(destination), (std::map<std::string, std::string>{
                                     {"a/", ""}, {"a/b/", ""}, {"a/b/c.txt", "hello"}, {"a/empty", ""}, {"top", "t"}}));
}

TEST_F(UnzipTest, IntoADestinationReachedThroughALink) {
    fs::create_directory(folder / "real");
    // The destination is reached through a link to a folder, and the entries must land in the real
    // folder: a link in the destination path is followed, unlike links named inside the archive.
    fs::create_directory_symlink(folder / "real", folder / "via-link");
    unzip(archive({{"f", "x"}, {"d/g", "y"}}), folder / "via-link");
    EXPECT_EQ(tree(folder / "real"), (std::map<std::string, std::string>{{"d/", ""}, {"d/g", "y"}, {"f", "x"}}));
}

TEST_F(UnzipTest, PermissionsWithoutSetIdBits) {
    // 04755 and 02640 carry the set-user-ID and set-group-ID bits; the test expects every 07000
    // bit cleared while the owner execute bit 0100 of the first survives.
    unzip(archive({{"tool", "#!", S_IFREG | 04755}, {"group", "g", S_IFREG | 02640}}), destination);
    struct stat info {};
    ASSERT_EQ(::stat((destination / "tool").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07000, 0u);
    EXPECT_EQ(info.st_mode & 0100, 0100u);
    ASSERT_EQ(::stat((destination / "group").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07000, 0u);
}

TEST_F(UnzipTest, LinksInsideTheDestinationAreKept) {
    // d/link keeps its text "file" as written, while up resolves to d/file and reads "x".
    unzip(archive({{"d/file", "x"}, linkMember("d/link", "file"), linkMember("up", "d/file")}), destination);
    EXPECT_EQ(fs::read_symlink(destination / "d/link"), "file");
    EXPECT_EQ(readText(destination / "up"), "x");
}

// Chains of links that stay inside, through ".", a link to a folder, "//" and a trailing "/".
TEST_F(UnzipTest, LinkChainsInsideTheDestinationAreKept) {
    // Traced: e is c/sub//deep/f with c being ".", so sub/deep/f; sub/deep/top is ../.. from
    // sub/deep, the destination itself, so m reaches top-file; t is c//sub/deep/, the folder
    // sub/deep, so t/f reads "deep".
    unzip(archive({folderMember("sub/"), folderMember("sub/deep/"), {"sub/deep/f", "deep"}, {"top-file", "top"},
                   linkMember("c", "."), linkMember("e", "c/sub//deep/f"), linkMember("sub/deep/top", "../.."),
                   linkMember("m", "sub/deep/top/top-file"), linkMember("t", "c//sub/deep/")}),
          destination);
    EXPECT_EQ(readText(destination / "e"), "deep");
    EXPECT_EQ(readText(destination / "m"), "top");
    EXPECT_EQ(readText(destination / "t/f"), "deep");
    EXPECT_EQ(fs::read_symlink(destination / "sub/deep/top"), "../..");
}

// The reader hands a FIFO entry over as an empty file: never a pipe that a later read would wait on.
TEST_F(UnzipTest, AFifoEntryIsNoFifo) {
    // symlink_status does not follow, so the check sees the item itself, which must be a plain
    // file.
    unzip(archive({{"pipe", "", S_IFIFO | 0644}}), destination);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(destination / "pipe")));
}

// An archive with no members still creates the destination, empty.
TEST_F(UnzipTest, AnEmptyArchiveMakesAnEmptyFolder) {
    unzip(archive({}), destination);
    EXPECT_TRUE(fs::is_directory(destination));
    EXPECT_TRUE(fs::is_empty(destination));
}

// Flagged names are UTF-8, others code page 437, whatever the process locale.
TEST_F(UnzipTest, EntryNamesInAnyLocale) {
    // Copied into a string because setlocale's returned text may be overwritten by the next call;
    // the locale is process-wide and is put back after the loop.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    for (const char* locale : {"C", "C.UTF-8"}) {
        std::setlocale(LC_ALL, locale);
        TemporaryFolder out;
        // The fourth field true sets the UTF-8 flag on the first member only; the expected tree
        // gives both names in UTF-8 and is the same in each locale.
        unzip(archive({{"caf\xC3\xA9-utf8.txt", "u", S_IFREG | 0644, true}, {"caf\x82-\x8E-437.txt", "c"}}), out.path());
        EXPECT_EQ(tree(out.path()), (std::map<std::string, std::string>{{"caf\xC3\xA9-\xC3\x84-437.txt", "c"},
                                                                        {"caf\xC3\xA9-utf8.txt", "u"}}))
            << locale;
    }
    std::setlocale(LC_ALL, previous.c_str());
}

// One refusal case: name labels it and also selects the truncation step, and members builds the
// archive from the test folder so absolute names can point into it.
struct Refused {
    const char* name;
    std::function<std::vector<Member>(const fs::path& folder)> members;
};

// Adds the Refused parameter to the UnzipTest fixture.
class UnzipRefusals : public UnzipTest, public ::testing::WithParamInterface<Refused> {};

// Each archive is refused whole: it throws, nothing appears outside the
// destination, and what was in the destination is as it was.
TEST_P(UnzipRefusals, ThrowsAndChangesNothing) {
    // The destination exists beforehand with a file in it, so the test shows a refusal leaves
    // prior contents alone and does not remove the folder.
    fs::create_directory(destination);
    writeText(destination / "exists.txt", "old");
    // Read before and after, because one case tries to write passwd through a link to /etc.
    const std::string passwd = readText("/etc/passwd");
    fs::path path = archive(GetParam().members(folder.path()));
    // Only the case named "truncated" cuts 30 bytes off the end of the written archive.
    if (std::string(GetParam().name) == "truncated") {
        fs::resize_file(path, fs::file_size(path) - 30);
    }
    // Taken after the archive is written, so the archive counts as already outside and only what
    // unzip changes can differ.
    auto outsideBefore = tree(folder.path());
    auto insideBefore = tree(destination);
    EXPECT_THROW(unzip(path, destination), std::exception) << GetParam().name;
    EXPECT_EQ(tree(destination), insideBefore) << GetParam().name;
    EXPECT_EQ(tree(folder.path()), outsideBefore) << GetParam().name;
    EXPECT_EQ(readText("/etc/passwd"), passwd);
}

INSTANTIATE_TEST_SUITE_P(
    Archives, UnzipRefusals,
    ::testing::Values(
        Refused{"dotdot", [](const fs::path&) { return std::vector<Member>{{"ok", "1"}, {"../x", "escaped"}}; }},
        Refused{"absolute",
                [](const fs::path& folder) { return std::vector<Member>{{(folder / "abs-x").string(), "escaped"}}; }},
        Refused{"dotdot inside", [](const fs::path&) { return std::vector<Member>{{"a/../../x", "escaped"}}; }},
        Refused{"link to etc then through it",
                [](const fs::path&) {
                    // The link is absolute, and the second member would be written through it into
                    // /etc.
                    return std::vector<Member>{linkMember("link", "/etc"), {"link/passwd", "root::0:0::/:/bin/sh\n"}};
                }},
        Refused{"relative link out",
                [](const fs::path&) {
                    // d/ok is valid and comes first, so refusal must also leave no trace of
                    // members already read; d/up points two levels up, out of the destination.
                    return std::vector<Member>{{"d/ok", "1"}, linkMember("d/up", "../../outside"), {"d/up/f", "x"}};
                }},
        // Each link of these chains points inside by its text alone; followed, the last leaves.
        Refused{"through a link to dot",
                [](const fs::path&) {
                    // c is ".", so c/../outside is the destination's parent plus outside.
                    return std::vector<Member>{{"ok", "1"}, linkMember("c", "."), linkMember("e", "c/../outside")};
                }},
        Refused{"through a link to dot three times",
                [](const fs::path&) {
                    // a is ".", so a/a/a is the destination and the three .. steps climb past it.
                    return std::vector<Member>{linkMember("a", "."), linkMember("b", "a/a/a/../../..")};
                }},
        Refused{"through dotdot inside",
                [](const fs::path&) {
                    // d/up is d/.., the destination, so d/up/.. is the destination's parent.
                    return std::vector<Member>{folderMember("d/"), linkMember("d/up", ".."), linkMember("x", "d/up/..")};
                }},
        Refused{"through a link to a shallower folder",
                [](const fs::path&) {
                    // sub/deep/top resolves to the destination, so sub/deep/top/.. is its parent.
                    return std::vector<Member>{folderMember("sub/"), folderMember("sub/deep/"),
                                               linkMember("sub/deep/top", "../.."), linkMember("m", "sub/deep/top/..")};
                }},
        Refused{"made outside by a later link",
                [](const fs::path&) {
                    // a/e comes before a/x exists; once a/x is ".", a/e reads a/../.., the
                    // destination's parent, so a link must be judged again after later members.
                    return std::vector<Member>{folderMember("a/"), linkMember("a/e", "x/../.."), linkMember("a/x", ".")};
                }},
        Refused{"with double slashes and a trailing slash",
                [](const fs::path&) {
                    // With c being ".//", c//..//outside/ reduces to ../outside despite the
                    // repeated and trailing slashes.
                    return std::vector<Member>{linkMember("c", ".//"), linkMember("e", "c//..//outside/")};
                }},
        Refused{"named through dot",
                [](const fs::path&) { return std::vector<Member>{linkMember("./up", "..")}; }},
        Refused{"absolute target", [](const fs::path& folder) {
                    // The target is the test folder itself, absolute and outside the destination.
                    return std::vector<Member>{{"ok", "1"}, linkMember("abs", folder.string())};
                }},
        Refused{"absolute target with double slashes",
                [](const fs::path&) { return std::vector<Member>{linkMember("abs", "//etc/")}; }},
        Refused{"character device",
                [](const fs::path&) { return std::vector<Member>{{"ok", "1"}, {"tty", "", S_IFCHR | 0666}}; }},
        Refused{"block device", [](const fs::path&) { return std::vector<Member>{{"disk", "", S_IFBLK | 0660}}; }},
        Refused{"socket", [](const fs::path&) { return std::vector<Member>{{"sock", "", S_IFSOCK | 0777}}; }},
        Refused{"over an existing file", [](const fs::path&) { return std::vector<Member>{{"exists.txt", "new"}}; }},
        Refused{"same name twice", [](const fs::path&) { return std::vector<Member>{{"twice", "1"}, {"twice", "2"}}; }},
        Refused{"bad crc",
                [](const fs::path&) {
                    // The fifth field true gives fine/b a wrong CRC; fine/a comes first and must
                    // not remain.
                    return std::vector<Member>{{"fine/a", "a"}, {"fine/b", "checked", S_IFREG | 0644, false, true}};
                }},
        Refused{"truncated", [](const fs::path&) { return std::vector<Member>{{"a", std::string(100, 'a')}}; }},
        // Below the folder no path can name it, nor anything done by path reach it.
        Refused{"a name longer than a path may be",
                [](const fs::path&) {
                    std::string deep;
                    // PATH_MAX / 2 copies of "n/" plus "f" make a name one byte longer than
                    // PATH_MAX: with PATH_MAX 4096, 4097 bytes.
                    for (int i = 0; i < PATH_MAX / 2; ++i) deep += "n/";
                    return std::vector<Member>{{"ok", "1"}, {deep + "f", "deep"}};
                }}),
    [](const ::testing::TestParamInfo<Refused>& info) {
        // Test names allow only letters, digits and underscores, so every other byte becomes "_":
        // "dotdot inside" becomes dotdot_inside.
        std::string name = info.param.name;
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        return name;
    });

// The archive's folder modes arrive once all is unpacked, on folders it made; a folder that
// was there keeps its own.
TEST_F(UnzipTest, FolderModesOnTheFoldersTheArchiveMade) {
    // kept exists before unpacking with mode 0750, which the archive's 0500 for kept/ must not
    // replace.
    fs::create_directories(destination / "kept");
    ::chmod((destination / "kept").c_str(), 0750);
    // d/e/ comes after d/e/f, so the folder is first made for f and its 0500 still arrives at the
    // end; applied earlier, 0555 and 0500 would stop f being written.
    unzip(archive({{"d/", "", S_IFDIR | 0555}, {"d/e/f", "x"}, {"d/e/", "", S_IFDIR | 0500}, {"kept/", "", S_IFDIR | 0500},
                   {"kept/new", "n"}}),
          destination);
    // lstat, so a link in place of a folder would show its own mode rather than its target's.
    auto modeOf = [&](const char* name) {
        struct stat info {};
        EXPECT_EQ(::lstat((destination / name).c_str(), &info), 0) << name;
        return info.st_mode & 07777;
    };
    EXPECT_EQ(modeOf("d"), 0555u);
    EXPECT_EQ(modeOf("d/e"), 0500u);
    EXPECT_EQ(modeOf("kept"), 0750u);
    EXPECT_EQ(readText(destination / "d/e/f"), "x");
    EXPECT_EQ(readText(destination / "kept/new"), "n");
}

// A folder of the archive swapped for a link while unpacking (here while a big file in it is
// written) does not lend the link's target the archive's folder mode, applied at the end.
TEST_F(UnzipTest, AFolderSwappedForALinkDoesNotPassItsModeOn) {
    fs::create_directories(folder / "outside");
    ::chmod((folder / "outside").c_str(), 0700);
    // 16 MiB (16 << 20 bytes) keeps unzip writing long enough for the swapper thread to see d/big
    // and act.
    const fs::path zip = archive({folderMember("d/"), {"d/big", std::string(std::size_t{16} << 20, 'b')}});
    std::atomic<bool> done{false};
    std::atomic<bool> swapped{false};
    // Spins until d/big appears, then moves d aside and puts a link to outside under its name.
    std::thread swapper([&] {
        std::error_code error;
        // The error_code form of exists keeps the loop from throwing while the tree is half built;
        // done stops it if unzip finishes first.
        while (!done && !swapped) {
            if (fs::exists(destination / "d/big", error)) {
                fs::rename(destination / "d", destination / "d-real");
                fs::create_symlink(folder / "outside", destination / "d");
                swapped = true;
            }
        }
    });
    try {
        unzip(zip, destination);
    } catch (const std::exception&) {
        // refusing is as good: the point is what happened outside
    }
    done = true;
    swapper.join();
    // If unzip ended before the swap, the mode check would show nothing, so the test fails
    // instead.
    ASSERT_TRUE(swapped) << "unpacking ended before the swap: nothing shown";
    struct stat info {};
    ASSERT_EQ(::stat((folder / "outside").c_str(), &info), 0);
    // outside keeps 0700: the archive's folder mode did not reach it through the link.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
}

// Every item unpacked gets the archive's mode less the umask, as anything a program makes does:
// an archive cannot make a folder others may write to when the user's umask says otherwise.
TEST_F(UnzipTest, ModesLessTheUmask) {
    // implicit has no member, so it is made with the default folder mode; with umask 027, 0777
    // gives 0750, 0666 gives 0640, 0500 stays 0500 and 0640 stays 0640.
    const fs::path path = archive({{"open/", "", S_IFDIR | 0777}, {"open/f", "x", S_IFREG | 0666},
                                   {"shut/", "", S_IFDIR | 0500}, {"implicit/g", "y", S_IFREG | 0640}});
    // Formats one entry as "name=octal ", so the child can hand every mode back as one string.
    const auto mode = [](const char* name, mode_t value) {
        char text[64];
        std::snprintf(text, sizeof text, "%s=%o ", name, static_cast<unsigned>(value));
        return std::string(text);
    };
    // The umask is process-wide, so it is changed only in the child, which reports the modes as
    // text.
    const std::string modes = test::runInChild([&] {
        ::umask(027);
        unzip(path, destination);
        std::string text;
        for (const char* name : {"open", "open/f", "shut", "implicit", "implicit/g"}) {
            struct stat info {};
            ::lstat((destination / name).c_str(), &info);
            text += mode(name, info.st_mode & 07777);
        }
        return text;
    });
    EXPECT_EQ(modes, mode("open", 0750) + mode("open/f", 0640) + mode("shut", 0500) + mode("implicit", 0750) +
                         mode("implicit/g", 0640));
}

// Links are followed as the kernel follows them: up to 40 in one lookup, however they nest.
TEST_F(UnzipTest, LinkChainsAsLongAsTheKernelFollows) {
    // Builds f and links l0 to l(links-1), each naming the one before, so following l(links-1)
    // takes links steps to reach f: chain(40) ends at l39.
    auto chain = [](int links) {
        std::vector<Member> members{{"f", "end"}, linkMember("l0", "f")};
        for (int i = 1; i < links; ++i) {
            members.push_back(linkMember("l" + std::to_string(i), "l" + std::to_string(i - 1)));
        }
        return members;
    };
    unzip(archive(chain(40)), destination);
    EXPECT_EQ(readText(destination / "l39"), "end");

    struct Case {
        const char* name;
        std::vector<Member> members;
    };
    std::vector<Member> throughAFolderLink = chain(39);
    throughAFolderLink.push_back(linkMember("here", "."));
    // Reaching f from x takes x, here and the 39 links of the chain: 41.
    throughAFolderLink.push_back(linkMember("x", "here/l38"));  // 1 + 1 + 39 links
    // Each case unpacks into a fresh out/x, which must not exist after the throw.
    for (const Case& c : std::vector<Case>{{"41 links in a row", chain(41)},
                                           {"40 in a row reached through a link to a folder", throughAFolderLink},
                                           {"a loop", {linkMember("a", "b"), linkMember("b", "a")}},
                                           {"a loop through a folder", {linkMember("a", "a/x")}}}) {
        TemporaryFolder out;
        // The loop cases reach 41 links or never end, and all must throw ArchiveError.
        EXPECT_THROW(unzip(archive(c.members), out / "x"), ArchiveError) << c.name;
        EXPECT_FALSE(fs::exists(out / "x")) << c.name;
    }
}

// Unpacked size is bounded by what the caller allows, counted as the bytes arrive: a small
// archive that expands far is refused and leaves nothing.
TEST_F(UnzipTest, UnpackedSizeLimit) {
    const std::string block(4096, 'z');
    // Exactly 8192 unpacked bytes pass, so the limit allows bytes up to and including its value.
    unzip(archive({{"a", block}, {"b", block}}), destination, 8192);
    EXPECT_EQ(readText(destination / "b"), block);

    struct Case {
        const char* name;
        std::vector<Member> members;
    };
    // The first totals 8193 bytes over two files, so the count spans the whole archive; the second
    // sets the sixth field and stays under 64 KiB of archive, so the limit counts unpacked bytes,
    // not archive size.
    for (const Case& c : std::vector<Case>{
             {"one byte past, in two files", {{"a", block}, {"d/b", block + "!"}}},
             {"16 MiB of zeros in a few KiB", {{"zeros", std::string(16 << 20, '\0'), S_IFREG | 0644, false, false, true}}},
         }) {
        TemporaryFolder out;
        const fs::path path = archive(c.members);
        EXPECT_LT(fs::file_size(path), 64u * 1024) << c.name;
        try {
            unzip(path, out / "x", 8192);
            ADD_FAILURE() << c.name << ": unpacked";
        } catch (const ArchiveError& error) {
            // The message must state the limit, as "more than 8192 bytes".
            EXPECT_NE(std::string(error.what()).find("more than 8192 bytes"), std::string::npos) << error.what();
        }
        EXPECT_FALSE(fs::exists(out / "x")) << c.name;
    }
}

// A failure after a folder the archive closes (read-only, or mode 0) leaves nothing behind, for
// an ordinary user too, whom those modes stop: the folders stay open until all is written and checked.
TEST_F(UnzipTest, AFailureAfterAClosedFolderLeavesNothingForAnOrdinaryUser) {
    // One failing archive as the ordinary user: reason is text the error must contain, empty when
    // any error is accepted; fileSizeLimit stays unlimited unless set.
    struct Case {
        const char* name;
        std::vector<Member> members;
        const char* reason;
        rlim_t fileSizeLimit = RLIM_INFINITY;
        int freeDescriptors = -1;  // how many new descriptors the child may open, when limited
    };
    // Mode 0555 closes d to writing; mode 0 in a later case closes it entirely.
    const Member readOnly{"d/", "", S_IFDIR | 0555};
    const Member badCrc{"z", "data", S_IFREG | 0644, false, true};
    const std::vector<Case> cases{
        {"an escaping link in a read-only folder", {readOnly, {"d/f", "x"}, linkMember("d/l", "../../../outside")},
         "link leads out of the destination"},
        {"a bad checksum after a read-only folder", {readOnly, {"d/f", "x"}, badCrc}, "CRC"},
        {"a bad checksum after a folder of mode 0", {{"d/", "", S_IFDIR}, {"d/e/f", "x"}, badCrc}, "CRC"},
        {"a full disk after a read-only folder", {readOnly, {"d/f", "x"}, {"big", std::string(65536, 'b')}}, "",
         16384},
        // The archive takes one; one is left for writing, and the clean-up needs two.
        {"descriptors running out in a read-only folder", {readOnly, {"d/e/f", "x"}, {"d/e/g", "y"}}, "",
         RLIM_INFINITY, 2},
    };
    // Each case gets its own folder, since the ordinary user must own it.
    for (const Case& c : cases) {
        TemporaryFolder here;
        const fs::path path = here / "archive.zip";
        writeText(path, zipArchive(c.members));
        // Gives the folder to the ordinary user, for whom 0555 or mode 0 would block removing what
        // is inside unless unzip opens the folders again.
        test::handToOrdinaryUser(here.path());
        const std::string outcome = test::runAsOrdinaryUser([&] {
            ::signal(SIGXFSZ, SIG_IGN);
            // With SIGXFSZ ignored, a write past the limit fails with an error rather than killing
            // the process, so a 16384-byte limit acts as a full disk for the 65536-byte member.
            const rlimit limit{c.fileSizeLimit, c.fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            // -1 means no descriptor limit.
            if (c.freeDescriptors >= 0) {
                test::limitNewDescriptors(c.freeDescriptors);
            }
            unzip(path, here / "out");
            return std::string("unpacked");
        });
        // The outcome must show a throw, and its text must contain the case's reason.
        EXPECT_NE(outcome.find("threw: "), std::string::npos) << c.name << ": " << outcome;
        EXPECT_NE(outcome.find(c.reason), std::string::npos) << c.name << ": " << outcome;
        // The archive is removed before comparing, so the folder must be wholly empty: out is gone
        // too.
        fs::remove(path);
        EXPECT_EQ(tree(here.path()), (std::map<std::string, std::string>{})) << c.name;
    }
}

// A file that is not a zip and a path that does not exist both throw ArchiveError, and neither
// creates the destination.
TEST_F(UnzipTest, NotAZipFile) {
    writeText(folder / "plain.txt", "just some text, no archive at all");
    EXPECT_THROW(unzip(folder / "plain.txt", destination), ArchiveError);
    EXPECT_THROW(unzip(folder / "missing.zip", destination), ArchiveError);
    EXPECT_FALSE(fs::exists(destination));
}

// The fifth field true gives f a wrong checksum; the message must say "CRC" so the cause can be
// told.
TEST_F(UnzipTest, ABadChecksumNamesTheProblem) {
    try {
        unzip(archive({{"f", "data", S_IFREG | 0644, false, true}}), destination);
        ADD_FAILURE() << "a bad checksum unpacked";
    } catch (const ArchiveError& error) {
        EXPECT_NE(std::string(error.what()).find("CRC"), std::string::npos) << error.what();
    }
}

}  // namespace
}  // namespace vx::files
