/*
 * Tests the mapping of supported document kinds from raw values, type identifiers and file URLs,
 * along with the set of image types. The `DocumentFiles` fixture writes real files into a
 * temporary folder, some with misleading names or contents. It points the XDG data variables at a
 * database each test chooses, so the tests show when a file's extension or its content decides the
 * kind. `check` runs every case through `fromURL`, `isPDF` and `supportedFileExtension` together.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "Util/Extensions/ImagesHelper.hpp"
#include "Util/Extensions/SupportedUTIs.hpp"
#include "support/files/SampleDocuments.hpp"
#include "support/files/TemporaryFolder.hpp"

namespace {

using vx::SupportedUTIs;
using vx::URL;
using vx::test::ScopedEnvironment;
using vx::test::TemporaryFolder;
using Kind = std::optional<SupportedUTIs>;

// Raw values must match exactly: there is no case folding and no trimming, and aliases such as
// "htm" are not accepted.
TEST(SupportedUTIs, RawValues) {
    const std::vector<std::pair<std::string, Kind>> cases{
        {"docx", SupportedUTIs::word}, {"pptx", SupportedUTIs::powerPoint}, {"txt", SupportedUTIs::text},
        {"html", SupportedUTIs::html}, {"pdf", SupportedUTIs::pdf},         {"image", SupportedUTIs::image},
        {"DOCX", std::nullopt},        {"htm", std::nullopt},               {"", std::nullopt},
        {" pdf", std::nullopt},
    };
    for (const auto& [raw, expected] : cases) {
        EXPECT_EQ(SupportedUTIs::fromRawValue(raw), expected) << raw;
        EXPECT_EQ(vx::fromRawValue<SupportedUTIs>(raw), expected) << raw;
        if (expected) {
            // Each accepted raw value converts back to the very same text.
            EXPECT_EQ(vx::rawValue(*expected), raw);
        }
    }
    // `allCases` lists the kinds in their declared order, with image last.
    EXPECT_EQ(vx::allCases<SupportedUTIs>(),
              (std::vector<SupportedUTIs>{SupportedUTIs::word, SupportedUTIs::powerPoint, SupportedUTIs::text,
                                          SupportedUTIs::html, SupportedUTIs::pdf, SupportedUTIs::image}));
    // `pdf` built two ways collapses into a single entry, so the set holds two kinds.
    std::unordered_set<SupportedUTIs> kinds{SupportedUTIs::pdf, *SupportedUTIs::fromRawValue("pdf"),
                                            SupportedUTIs::text};
    EXPECT_EQ(kinds.size(), 2u);
}

TEST(SupportedUTIs, TypeIdentifiers) {
    // Several identifiers can map to one kind, such as the vendor and standard names for Word or
    // PDF. The match is case-sensitive, and unknown identifiers give `nullopt`.
    const std::vector<std::pair<std::string, Kind>> cases{
        {"org.openxmlformats.wordprocessingml.document", SupportedUTIs::word},
        {"com.microsoft.word.openxmlformats.wordprocessingml.document", SupportedUTIs::word},
        {"org.openxmlformats.presentationml.presentation", SupportedUTIs::powerPoint},
        {"com.microsoft.powerpoint.openxmlformats.presentationml.presentation", SupportedUTIs::powerPoint},
        {"public.text", SupportedUTIs::text},
        {"public.plain-text", SupportedUTIs::text},
        {"public.utf8-plain-text", SupportedUTIs::text},
        {"public.utf16-external-plain-text", SupportedUTIs::text},
        {"public.utf16-plain-text", SupportedUTIs::text},
        {"public.html", SupportedUTIs::html},
        {"public.pdf", SupportedUTIs::pdf},
        {"com.adobe.pdf", SupportedUTIs::pdf},
        // The image kind is never selected by an identifier.
        {"public.image", std::nullopt},
        {"public.png", std::nullopt},
        {"image", std::nullopt},
        {"PUBLIC.HTML", std::nullopt},
        {"public.data", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [identifier, expected] : cases) {
        EXPECT_EQ(SupportedUTIs::fromTypeIdentifier(identifier), expected) << identifier;
    }
}

TEST(ImagesHelper, SupportedTypes) {
    std::unordered_set<std::string> identifiers;
    // Gathering the identifiers into a set makes the check ignore their order and any duplicates.
    for (const vx::UTType& type : vx::ImagesHelper::supportedTypes()) {
        identifiers.insert(type.identifier());
    }
    EXPECT_EQ(identifiers, (std::unordered_set<std::string>{"com.microsoft.bmp", "com.compuserve.gif", "public.image",
                                                             "public.jpeg", "public.png", "public.tiff"}));
}

// Real files in a temporary folder, judged against the database the test chooses.
class DocumentFiles : public ::testing::Test {
protected:
    // Each file's name and content are chosen to pull apart, so the tests can show which one
    // decides. "Report.PDF" has an upper-case extension, "x.txt" holds PNG bytes, and "scan" has
    // PDF content but no extension.
    DocumentFiles() {
        write("report.pdf", vx::test::samplePDF);
        write("Report.PDF", vx::test::samplePDF);
        write("notes.txt", vx::test::sampleText);
        write("page.htm", "<html><body>page</body></html>\n");
        // The zip signature alone does not make this a real Word document: once the database is
        // gone, it is no longer recognised.
        write("letter.docx", "PK\x03\x04 not really a document");
        write("slides.pptx", "PK\x03\x04 not really slides");
        write("picture.png", vx::test::samplePNG);
        write("x.txt", vx::test::samplePNG);
        write("scan", vx::test::samplePDF);
        write("blank", "");
        // A directory, for checking that a folder gives no kind and no extension.
        std::filesystem::create_directory(folder / "folder");
    }

    void write(const std::string& name, const std::string& bytes) { vx::test::writeText(folder / name, bytes); }
    URL file(const std::string& name) const { return URL::fileURLWithPath((folder / name).string()); }

    struct Expected {
        URL url;
        Kind kind;
        bool isPDF;
        std::string extension;
    };

    // All three lookups are checked for each URL, so they must agree with one another for every
    // file.
    void check(const std::vector<Expected>& cases) {
        for (const Expected& c : cases) {
            SCOPED_TRACE(c.url.absoluteString());
            EXPECT_EQ(SupportedUTIs::fromURL(c.url), c.kind);
            EXPECT_EQ(vx::isPDF(c.url), c.isPDF);
            EXPECT_EQ(vx::supportedFileExtension(c.url), c.extension);
        }
    }

    // Members are built in declaration order, so `database` exists before `dataHome` reads its
    // path. Pointing `XDG_DATA_HOME` at it keeps the user's own MIME data out of every test.
    TemporaryFolder folder;
    TemporaryFolder database;
    ScopedEnvironment dataHome{"XDG_DATA_HOME", database.path().string()};
};

TEST_F(DocumentFiles, WithTheSystemDatabase) {
    ScopedEnvironment dataDirs("XDG_DATA_DIRS", "/usr/share");
    // With the system database, the extension wins over the content ("x.txt" is text). A file
    // without an extension falls back to its content ("scan" is PDF). The extension returned is
    // the kind's own one ("page.htm" gives "html"). Names that do not exist, a folder, and remote
    // URLs get no kind, but a known extension is still reported.
    check({
        {file("report.pdf"), SupportedUTIs::pdf, true, "pdf"},
        {file("Report.PDF"), SupportedUTIs::pdf, true, "pdf"},
        {file("notes.txt"), SupportedUTIs::text, false, "txt"},
        {file("page.htm"), SupportedUTIs::html, false, "html"},
        {file("letter.docx"), SupportedUTIs::word, false, "docx"},
        {file("slides.pptx"), SupportedUTIs::powerPoint, false, "pptx"},
        {file("picture.png"), std::nullopt, false, "png"},
        {file("x.txt"), SupportedUTIs::text, false, "txt"},
        {file("scan"), SupportedUTIs::pdf, true, "pdf"},
        {file("blank"), std::nullopt, false, ""},
        {file("a.pdf"), std::nullopt, false, "pdf"},
        {file("folder"), std::nullopt, false, ""},
        {*URL::fromString("https://example.org/files/report.pdf"), std::nullopt, false, "pdf"},
    });
}

TEST_F(DocumentFiles, WithAPrivateDatabase) {
    std::filesystem::create_directories(database / "mime");
    // These entries use the shared-mime-info `globs2` format of weight, MIME type and glob. They
    // map a made-up extension to Word, and claim ".pdf" for a private type.
    vx::test::writeText(database / "mime" / "globs2",
                        "50:application/vnd.openxmlformats-officedocument.wordprocessingml.document:*.letter\n"
                        "50:application/x-private:*.pdf\n");
    // Pointing `XDG_DATA_DIRS` at a folder that does not exist leaves only the private database.
    ScopedEnvironment dataDirs("XDG_DATA_DIRS", (database / "none").string());
    write("mine.letter", "");
    check({
        {file("mine.letter"), SupportedUTIs::word, false, "docx"},
        // The database names another type for ".pdf", and the extension decides.
        {file("report.pdf"), std::nullopt, false, "pdf"},
        // Unknown to this database: the content decides.
        {file("notes.txt"), SupportedUTIs::text, false, "txt"},
        {file("picture.png"), std::nullopt, false, "png"},
    });
}

TEST_F(DocumentFiles, WithoutAnyDatabaseTheContentDecides) {
    // With no database at all, only real content signatures count. The fake zip and the PNG bytes
    // named ".txt" lose their kind, but the reported extension still follows the name.
    ScopedEnvironment dataDirs("XDG_DATA_DIRS", (database / "none").string());
    check({
        {file("report.pdf"), SupportedUTIs::pdf, true, "pdf"},
        {file("notes.txt"), SupportedUTIs::text, false, "txt"},
        {file("page.htm"), SupportedUTIs::html, false, "html"},
        {file("letter.docx"), std::nullopt, false, "docx"},
        {file("x.txt"), std::nullopt, false, "txt"},
        {file("blank"), std::nullopt, false, ""},
    });
}

}  // namespace
