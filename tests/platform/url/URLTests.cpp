/*
 * Tests of vx::URL: strict parsing that accepts only what RFC 3986 allows and keeps the text
 * exactly as written; accessors that split and decode the components; and file URLs built from
 * paths, with escaping, a trailing slash for folders and relative paths resolved against the
 * working folder. Further tests cover appending and deleting path parts without turning a first
 * segment into a scheme, resolving references against a base, and equality and hashing by text.
 * Many tests round-trip: text written by one method is parsed again with fromString and compared
 * with what was expected.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_set>

#include "url/URL.hpp"

namespace {

using vx::URL;

// One input text and whether the strict parse must accept it.
struct ParseCase {
    const char* text;
    bool parses;
};

class StrictParse : public ::testing::TestWithParam<ParseCase> {};

// An accepted text must come back unchanged from absoluteString, so parsing neither normalizes nor
// re-encodes.
TEST_P(StrictParse, AcceptsOnlyWhatRfc3986Allows) {
    const ParseCase& c = GetParam();
    std::optional<URL> url = URL::fromString(c.text);
    EXPECT_EQ(url.has_value(), c.parses) << c.text;
    if (url) {
        EXPECT_EQ(url->absoluteString(), c.text);
    }
}

// Refused: empty or blank text, a space in a path or host, a bad or cut-off percent escape, and
// raw non-ASCII bytes in a host or path. Accepted: a relative path, an opaque mailto, a query with
// a fragment, an escaped path, a file URL with an empty authority, and an IPv6 literal with a
// port.
INSTANTIATE_TEST_SUITE_P(Texts, StrictParse,
                         ::testing::Values(ParseCase{"", false}, ParseCase{"   ", false}, ParseCase{"\t", false},
                                           ParseCase{"https://example.org/a b", false},
                                           ParseCase{"https://example.org/%zz", false},
                                           ParseCase{"https://example.org/%4", false},
                                           ParseCase{"https://b\xC3\xBC" "cher.example/", false},
                                           ParseCase{"https://example.org/\xC3\xA9", false},
                                           ParseCase{"https://exa mple.org/", false}, ParseCase{"a/b", true},
                                           ParseCase{"mailto:x@y", true}, ParseCase{"https://example.org/a?b#c", true},
                                           ParseCase{"https://example.org/%C3%A9", true},
                                           ParseCase{"file:///tmp/x", true}, ParseCase{"http://[::1]:80/", true}));

TEST(URLParts, ComponentsOfAnAbsoluteURL) {
    // The host keeps its case and excludes user and port; path() decodes %20 to a space while
    // percentEncodedPath keeps it; the extension is only the part after the last dot, "gz" rather
    // than "tar.gz".
    URL url = *URL::fromString("https://user@Example.org:8443/a/b%20c/report.tar.gz?x=1#top");
    EXPECT_EQ(url.scheme(), "https");
    EXPECT_EQ(url.host(), "Example.org");
    EXPECT_EQ(url.path(), "/a/b c/report.tar.gz");
    EXPECT_EQ(url.percentEncodedPath(), "/a/b%20c/report.tar.gz");
    EXPECT_EQ(url.lastPathComponent(), "report.tar.gz");
    EXPECT_EQ(url.pathExtension(), "gz");
    EXPECT_EQ(url.query(), "x=1");
    EXPECT_EQ(url.fragment(), "top");
    EXPECT_FALSE(url.isFileURL());
    // An IPv6 host comes back without its brackets.
    EXPECT_EQ(URL::fromString("http://[::1]:80/")->host(), "::1");
    // mailto has no authority, so everything after the scheme is the path.
    EXPECT_EQ(URL::fromString("mailto:x@y")->path(), "x@y");
    EXPECT_EQ(URL::fromString("a/b")->scheme(), "");
    // With no "?", the query is nullopt rather than an empty string.
    EXPECT_FALSE(URL::fromString("https://example.org")->query().has_value());
}

TEST(URLParts, LastComponentAndExtensionEdges) {
    struct Case {
        const char* text;
        const char* last;
        const char* extension;
    };
    // Edges: the root's last component is "/", a leading dot starts no extension, a trailing dot
    // gives an empty extension, and a trailing slash is ignored by both accessors.
    for (const Case& c : {Case{"file:///", "/", ""}, Case{"file:///a/.bashrc", ".bashrc", ""},
                          Case{"file:///a/b.", "b.", ""}, Case{"file:///a/dir.d/", "dir.d", "d"},
                          Case{"file:///a/b", "b", ""}}) {
        URL url = *URL::fromString(c.text);
        EXPECT_EQ(url.lastPathComponent(), c.last) << c.text;
        EXPECT_EQ(url.pathExtension(), c.extension) << c.text;
    }
}

TEST(FileURL, PathsAreEncodedAndDecodedBack) {
    // The space, the non-ASCII bytes, the "#" and the "?" must be escaped; unescaped, "#" and "?"
    // would start a fragment or a query.
    URL url = URL::fileURLWithPath("/home/u/My Documents/r\xC3\xA9sum\xC3\xA9 \x23\x31?.txt", false);
    EXPECT_EQ(url.absoluteString(), "file:///home/u/My%20Documents/r%C3%A9sum%C3%A9%20%231%3F.txt");
    EXPECT_TRUE(url.isFileURL());
    EXPECT_EQ(url.path(), "/home/u/My Documents/r\xC3\xA9sum\xC3\xA9 \x23\x31?.txt");
    EXPECT_EQ(url.pathExtension(), "txt");
    // What we write must read back through the strict parse.
    ASSERT_TRUE(URL::fromString(url.absoluteString()).has_value());
    // The reparsed URL equals the original, since equality is by text.
    EXPECT_EQ(*URL::fromString(url.absoluteString()), url);
}

TEST(FileURL, FoldersEndInASlash) {
    // A folder gets a trailing slash in its text, but path() leaves it off.
    EXPECT_EQ(URL::fileURLWithPath("/home/u/My Documents", true).absoluteString(),
              "file:///home/u/My%20Documents/");
    EXPECT_EQ(URL::fileURLWithPath("/home/u/My Documents", true).path(), "/home/u/My Documents");
    std::filesystem::path folder = std::filesystem::temp_directory_path();
    // With no folder flag given, the file system decides: the temp folder exists as a directory,
    // and the missing name does not.
    EXPECT_TRUE(URL::fileURLWithPath(folder.string()).hasDirectoryPath());
    EXPECT_FALSE(URL::fileURLWithPath((folder / "no-such-item-here").string()).hasDirectoryPath());
    // The root keeps its single slash.
    EXPECT_EQ(URL::fileURLWithPath("/").absoluteString(), "file:///");
}

TEST(FileURL, RelativePathsStartAtTheWorkingFolder) {
    std::string cwd = std::filesystem::current_path().string();
    // A relative path is prefixed with the current working folder.
    EXPECT_EQ(URL::fileURLWithPath("x.txt", false).path(), cwd + "/x.txt");
}

TEST(Appending, ComponentsExtensionsAndDeleting) {
    URL base = URL::fileURLWithPath("/srv/data", true);
    // The component is escaped; the folder flag adds a trailing slash, and the "/" inside "x/y"
    // stays a separator.
    EXPECT_EQ(base.appendingPathComponent("a b", false).absoluteString(), "file:///srv/data/a%20b");
    EXPECT_EQ(base.appendingPathComponent("x/y", true).absoluteString(), "file:///srv/data/x/y/");
    URL file = URL::fileURLWithPath("/srv/data", false);
    EXPECT_EQ(file.appendingPathComponent("c", false).absoluteString(), "file:///srv/data/c");
    // An extension joins the last component with a dot, not a new segment.
    EXPECT_EQ(file.appendingPathExtension("json").absoluteString(), "file:///srv/data.json");
    EXPECT_EQ(base.deletingLastPathComponent().absoluteString(), "file:///srv/");
    EXPECT_EQ(URL::fileURLWithPath("/").deletingLastPathComponent().absoluteString(), "file:///");
    URL web = *URL::fromString("https://example.org/a?q=1#f");
    // On a web URL, the component goes into the path, before the query and fragment; an empty path
    // gains "/b".
    EXPECT_EQ(web.appendingPathComponent("b", false).absoluteString(), "https://example.org/a/b?q=1#f");
    EXPECT_EQ(URL::fromString("https://example.org")->appendingPathComponent("b", false).absoluteString(),
              "https://example.org/b");
}

// In a reference without scheme or authority, a ":" of the first segment would make it a scheme.
TEST(Appending, NeverMakesAScheme) {
    struct Case {
        const char* from;
        URL made;
        const char* text;
        const char* path;
    };
    const URL relative = *URL::fromString("a");
    const URL queryOnly = *URL::fromString("?q");
    // "a" plus extension "b:c" must become "a.b%3Ac", or the text would read as scheme "a.b"; in a
    // later segment, or after a real scheme, the ":" needs no escape.
    const std::vector<Case> cases = {
        {"extension", relative.appendingPathExtension("b:c"), "a.b%3Ac", "a.b:c"},
        {"component", queryOnly.appendingPathComponent("x:y", false), "x%3Ay?q", "x:y"},
        {"component in a later segment", relative.appendingPathComponent("x:y", false), "a/x:y", "a/x:y"},
        {"absolute", URL::fromString("s:a")->appendingPathExtension("b:c"), "s:a.b:c", "a.b:c"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.made.absoluteString(), c.text) << c.from;
        // The written text, parsed again, must keep the same scheme and the decoded path.
        const std::optional<URL> again = URL::fromString(c.made.absoluteString());
        ASSERT_TRUE(again) << c.from;
        EXPECT_EQ(again->scheme(), c.made.scheme()) << c.from;
        EXPECT_EQ(again->path(), c.path) << c.from;
    }
}

TEST(Appending, FileURLsLearnWhetherTheyNameAFolder) {
    std::filesystem::path folder = std::filesystem::temp_directory_path();
    URL parent = URL::fileURLWithPath(folder.parent_path().string());
    // Appending without a folder flag checks the file system, as fileURLWithPath does; the temp
    // folder's parent plus its name is the temp folder itself.
    EXPECT_TRUE(parent.appendingPathComponent(folder.filename().string()).hasDirectoryPath());
    EXPECT_FALSE(parent.appendingPathComponent("no-such-item-here").hasDirectoryPath());
}

TEST(Resolving, AReferenceAgainstABase) {
    struct Row {
        const char* text;
        const char* base;
        std::optional<std::string> resolved;
    };
    // A nullopt result means fromString refuses the text against that base.
    const Row rows[] = {
        {"Documents/", "file:///home/u/", "file:///home/u/Documents/"},
        {"My%20Files/", "file:///home/u/", "file:///home/u/My%20Files/"},
        {"../b", "https://example.org/a/c/", "https://example.org/a/b"},
        {"/x/", "file:///home/u/", "file:///x/"},
        {"?q=1", "https://example.org/a", "https://example.org/a?q=1"},
        // A text with a scheme stands as written, whatever the base.
        {"file:///x/./y/", "https://example.org/", "file:///x/./y/"},
        {"file:///x/", "relative/", "file:///x/"},
        // Nothing to resolve against, or nothing to resolve.
        {"a/", "relative/", std::nullopt},
        {"", "file:///home/u/", std::nullopt},
        {"a b", "file:///home/u/", std::nullopt},
    };
    for (const Row& row : rows) {
        // The base is itself parsed; "relative/" parses but has no scheme, so a relative reference
        // has nothing to resolve against, while a text with a scheme still stands.
        const std::optional<URL> url = URL::fromString(row.text, *URL::fromString(row.base));
        EXPECT_EQ(url ? std::optional<std::string>(url->absoluteString()) : std::nullopt, row.resolved)
            << row.text << " against " << row.base;
    }
}

TEST(Identity, EqualAndHashedByText) {
    std::unordered_set<URL> urls{*URL::fromString("https://a/"), *URL::fromString("https://a/"),
                                 *URL::fromString("https://a")};
    EXPECT_EQ(urls.size(), 2u);
}

}  // namespace
