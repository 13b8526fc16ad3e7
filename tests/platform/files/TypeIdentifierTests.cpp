/*
 * Checks the type identifier that resourceValues reports for each kind of item: a PDF by name, a
 * file whose extension gives no type, a folder, a symlink and a FIFO, plus a non-file URL and a
 * file that does not exist. XDG_DATA_HOME points at the test folder and XDG_DATA_DIRS at
 * /usr/share, so the installed shared MIME database decides by name.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "files/FileSystem.hpp"
#include "support/files/SampleDocuments.hpp"
#include "support/files/TemporaryFolder.hpp"

namespace {

using vx::URL;
using vx::URLResourceKey;

// Asks resourceValues for the type identifier key alone and returns that one field; it throws
// wherever resourceValues throws, as it does for a file that does not exist.
std::optional<std::string> typeIdentifierOf(const URL& url) {
    return vx::files::resourceValues(url, {URLResourceKey::typeIdentifierKey}).typeIdentifier;
}

TEST(TypeIdentifierResourceValue, ByKindOfItem) {
    vx::test::TemporaryFolder folder;
    vx::test::ScopedEnvironment dataHome("XDG_DATA_HOME", folder.path().string());
    vx::test::ScopedEnvironment dataDirs("XDG_DATA_DIRS", "/usr/share");
    vx::test::writeText(folder / "report.pdf", vx::test::samplePDF);
    // Holds PDF bytes yet is expected as public.data, so the bytes inside do not turn a .zip name
    // into a PDF.
    vx::test::writeText(folder / "archive.zip", vx::test::samplePDF);
    std::filesystem::create_directory(folder / "sub.pdf");
    // The target is relative, so the link names report.pdf beside it; the link itself is expected
    // as public.symlink, not followed to the PDF.
    std::filesystem::create_symlink("report.pdf", folder / "link.pdf");
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);

    auto url = [&](const char* name) { return URL::fileURLWithPath((folder / name).string()); };
    EXPECT_EQ(typeIdentifierOf(url("report.pdf")), "com.adobe.pdf");
    EXPECT_EQ(typeIdentifierOf(url("archive.zip")), "public.data");
    EXPECT_EQ(typeIdentifierOf(url("sub.pdf")), "public.folder");
    EXPECT_EQ(typeIdentifierOf(url("link.pdf")), "public.symlink");
    // Never opened, so nothing waits for a writer.
    EXPECT_EQ(typeIdentifierOf(url("pipe")), "public.data");
    // A URL that is not a file URL gives no identifier rather than throwing.
    EXPECT_EQ(typeIdentifierOf(*URL::fromString("https://example.org/report.pdf")), std::nullopt);
    EXPECT_THROW(typeIdentifierOf(url("missing.pdf")), std::filesystem::filesystem_error);
    // Only asked-for values are read.
    EXPECT_EQ(vx::files::resourceValues(url("report.pdf"), {URLResourceKey::isDirectoryKey}).typeIdentifier,
              std::nullopt);
}

}  // namespace
