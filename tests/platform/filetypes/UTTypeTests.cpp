/*
 * Checks the fixed table of UTType values, with each identifier and preferred MIME type and
 * lookups both ways, and how file-type detection picks an identifier for a regular file: by
 * extension first, then by content. Detection writes sample bytes into a file, opens it read-only
 * and passes the descriptor along with an extension given apart from the name. Its private XDG
 * folders mean only the globs a test writes decide by extension. The last test runs content
 * detection on four threads at once and counts wrong answers.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "filetypes/FileTypeDetection.hpp"
#include "filetypes/UTType.hpp"
#include "support/files/SampleDocuments.hpp"
#include "support/files/TemporaryFolder.hpp"

namespace {

using vx::UTType;
using vx::test::TemporaryFolder;

TEST(UTType, TableOfKnownTypes) {
    struct Case {
        const UTType& type;
        const char* identifier;
        std::optional<std::string> mimeType;
    };
    const std::vector<Case> cases{
        {UTType::plainText(), "public.plain-text", "text/plain"},
        {UTType::html(), "public.html", "text/html"},
        {UTType::pdf(), "com.adobe.pdf", "application/pdf"},
        {UTType::wordDocument(), "org.openxmlformats.wordprocessingml.document",
         "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {UTType::presentation(), "org.openxmlformats.presentationml.presentation",
         "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
        {UTType::png(), "public.png", "image/png"},
        {UTType::jpeg(), "public.jpeg", "image/jpeg"},
        {UTType::gif(), "com.compuserve.gif", "image/gif"},
        {UTType::tiff(), "public.tiff", "image/tiff"},
        {UTType::bmp(), "com.microsoft.bmp", "image/bmp"},
        {UTType::image(), "public.image", std::nullopt},
    };
    // The table's size must match the cases, so a type added without a case here fails.
    ASSERT_EQ(UTType::knownTypes().size(), cases.size());
    for (const Case& c : cases) {
        EXPECT_EQ(c.type.identifier(), c.identifier);
        EXPECT_EQ(c.type.preferredMIMEType(), c.mimeType) << c.identifier;
        EXPECT_EQ(UTType::fromIdentifier(c.identifier), c.type);
        if (c.mimeType) {
            EXPECT_EQ(UTType::fromMIMEType(*c.mimeType), c.type);
        }
    }
    // Lookups are exact: identifiers are case-sensitive, and an identifier or MIME type outside
    // the table, or an empty one, gives nullopt.
    EXPECT_EQ(UTType::fromIdentifier("PUBLIC.PNG"), std::nullopt);
    EXPECT_EQ(UTType::fromIdentifier("public.folder"), std::nullopt);
    EXPECT_EQ(UTType::fromMIMEType("application/zip"), std::nullopt);
    EXPECT_EQ(UTType::fromMIMEType(""), std::nullopt);
}

TEST(UTType, EqualAndHashedByIdentifier) {
    // The second element is the same type as the first, so the set holds two.
    std::unordered_set<UTType> types{UTType::png(), *UTType::fromIdentifier("public.png"), UTType::jpeg()};
    EXPECT_EQ(types.size(), 2u);
    EXPECT_NE(UTType::png(), UTType::jpeg());
}

// Writes the bytes into a file and judges it through its descriptor.
class Detection : public ::testing::Test {
protected:
    // The extension is passed apart from the name, so a case can pair any file with any extension.
    std::string identifierOf(const std::string& name, const std::string& bytes, const std::string& extension) {
        std::filesystem::path path = folder / name;
        vx::test::writeText(path, bytes);
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        std::string identifier = vx::filetypes::typeIdentifierOfRegularFile(extension, fd);
        ::close(fd);
        return identifier;
    }

    TemporaryFolder folder;
    TemporaryFolder home;
    // A private database, so that only the test's globs decide by extension.
    vx::test::ScopedEnvironment dataHome{"XDG_DATA_HOME", home.path().string()};
    // Both variables name home, which has no mime folder until a test writes one.
    vx::test::ScopedEnvironment dataDirs{"XDG_DATA_DIRS", home.path().string()};
};

TEST_F(Detection, ExtensionFirstThenContent) {
    std::filesystem::create_directories(home / "mime");
    // Only txt and zip are known by extension.
    vx::test::writeText(home / "mime" / "globs2", "50:text/plain:*.txt\n50:application/zip:*.zip\n");
    struct Case {
        const char* name;
        const std::string& bytes;
        const char* extension;
        std::string_view expected;
    };
    const std::string empty;
    // A known extension wins over content: PNG bytes in .txt read as plain text, and PDF bytes in
    // .zip give application/zip, which has no UTType, so public.data. An extension the globs lack
    // falls back to content, and an empty file is public.data.
    const std::vector<Case> cases{
        {"png-as-text.txt", vx::test::samplePNG, "txt", "public.plain-text"},
        {"png", vx::test::samplePNG, "", "public.png"},
        {"pdf", vx::test::samplePDF, "", "com.adobe.pdf"},
        {"pdf.unknownext", vx::test::samplePDF, "unknownext", "com.adobe.pdf"},
        {"words", vx::test::sampleText, "", "public.plain-text"},
        {"pdf.zip", vx::test::samplePDF, "zip", vx::UTTypeIdentifiers::data},
        {"empty", empty, "", vx::UTTypeIdentifiers::data},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(identifierOf(c.name, c.bytes, c.extension), c.expected) << c.name;
    }
    // With no descriptor, there is no content to read, and the result is public.data.
    EXPECT_EQ(vx::filetypes::typeIdentifierOfRegularFile("bin", std::nullopt), vx::UTTypeIdentifiers::data);
}

TEST_F(Detection, ContentOnEveryThreadAtOnce) {
    std::filesystem::path pdf = folder / "document";
    std::filesystem::path png = folder / "picture";
    vx::test::writeText(pdf, vx::test::samplePDF);
    vx::test::writeText(png, vx::test::samplePNG);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                // Alternates PDF and PNG by i + t, so at a given step neighbouring threads ask
                // about different files.
                bool askPDF = (i + t) % 2 == 0;
                int fd = ::open((askPDF ? pdf : png).c_str(), O_RDONLY | O_CLOEXEC);
                // Content alone, with no extension, must give the right type on every thread.
                std::optional<std::string> type = vx::filetypes::mimeTypeOfContent(fd);
                ::close(fd);
                if (type != (askPDF ? "application/pdf" : "image/png")) {
                    ++wrong;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Any wrong answer on any thread is counted, and none may occur.
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
