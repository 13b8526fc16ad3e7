#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "VXDependencies/Dep+Workspace.hpp"
#include "launcher/Launcher.hpp"
#include "support/files/TemporaryFolder.hpp"
#include "support/launch_stub/StubPrograms.hpp"
#include "support/users/OrdinaryUser.hpp"

namespace vx::launcher {
void PrintTo(const RecordingLauncher::Launch& launch, std::ostream* out) {
    *out << launch.program;
    for (const std::string& argument : launch.arguments) *out << " \"" << argument << "\"";
}
}  // namespace vx::launcher

namespace vx {
namespace {

using namespace std::chrono_literals;
using launcher::RecordingLauncher;

// Files of every kind a file URL may name.
class LocalItems {
public:
    LocalItems() {
        test::writeText(folder_ / "notes.txt", "text");
        std::filesystem::create_directory(folder_ / "Documents");
        test::writeText(folder_ / "editor.desktop", "[Desktop Entry]\nExec=touch pwned\n");
        test::writeText(folder_ / "script.sh", "#!/bin/sh\n");
        ::chmod((folder_ / "script.sh").c_str(), 0744);
        std::filesystem::create_symlink(folder_ / "script.sh", folder_ / "looks-like-a-document.txt");
        std::filesystem::create_symlink(folder_ / "editor.desktop", folder_ / "launcher-link");
        // Not executable, yet run by the desktop's handler for their type.
        const std::string dosProgram("MZ\x90\x00\x03\x00\x00\x00\x04\x00\x00\x00\xff\xff\x00\x00", 16);
        const std::string zip("PK\x03\x04\x14\x00\x00\x00\x08\x00", 10);
        test::writeText(folder_ / "setup.exe", dosProgram);
        test::writeText(folder_ / "tool.jar", zip);
        test::writeText(folder_ / "installer.msi", std::string("\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1", 8));
        test::writeText(folder_ / "Tool.AppImage", "\x7f" "ELF");
        test::writeText(folder_ / "app.flatpakref", "[Flatpak Ref]\nName=org.example.App\n");
        test::writeText(folder_ / "invoice.txt", dosProgram);
        test::writeText(folder_ / "readme.txt", "#!/bin/sh\necho hello\n");
        test::writeText(folder_ / "library.dat", readPrefix("/proc/self/exe", 4096));
        std::filesystem::create_symlink(folder_ / "setup.exe", folder_ / "harmless-name");
        // Documents of types that look alike: a ZIP that is no Java archive, a Python text.
        test::writeText(folder_ / "photos.zip", zip);
        // A Java archive by its bytes alone, as libmagic (xdg-open's generic typing) reads them.
        test::writeText(folder_ / "holiday.zip", javaArchive());
        test::writeText(folder_ / "report.pdf", "%PDF-1.4\n");
        test::writeText(folder_ / "picture.png", std::string("\x89PNG\r\n\x1a\n", 8));
        test::writeText(folder_ / "notes.py", "print('hello')\n");
        // Run by the handlers registered for their types, whatever they hold.
        for (const char* name : {"site.url", "app.jnlp", "package.deb", "package.rpm", "app.snap", "remote.flatpakrepo"}) {
            test::writeText(folder_ / name, "text");
        }
        // Documents whose names an opener reads otherwise than the check did.
        for (const char* name : {"evil.exe\n", "tab\t.txt", "delete\x7f.txt", "evil.exe\\c.txt"}) {
            test::writeText(folder_ / name, "text");
        }
        std::filesystem::create_symlink(folder_ / "notes.txt", folder_ / "link-to-notes.txt");
    }
    std::string url(const std::string& name) const { return URL::fileURLWithPath((folder_ / name).string()).absoluteString(); }
    // The URL of where `name` leads, as the opener is handed it.
    std::string resolvedUrl(const std::string& name) const {
        return URL::fileURLWithPath(std::filesystem::canonical(folder_ / name).string()).absoluteString();
    }

    // What the JDK's jar tool writes first: a folder entry "META-INF/" with the Java extra field.
    static std::string javaArchive() {
        return std::string("PK\x03\x04\x0a\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
                           "\x00\x00\x00\x00\x00\x00\x00\x00\x09\x00\x04\x00META-INF/\xfe\xca\x00\x00",
                           43);
    }

private:
    static std::string readPrefix(const char* path, std::size_t size) {
        std::ifstream file(path, std::ios::binary);
        std::string bytes(size, '\0');
        file.read(bytes.data(), static_cast<std::streamsize>(size));
        bytes.resize(static_cast<std::size_t>(file.gcount()));
        return bytes;
    }
    test::TemporaryFolder folder_;
};

struct SchemeCase {
    std::string text;
    // What xdg-open is given; none when the URL is dropped.
    std::optional<std::string> handedOn;
};

TEST(WorkspaceClient, HandsOnOnlyWhatTheDesktopOpensWithoutRunningAProgram) {
    const LocalItems items;
    const auto same = [](const char* text) { return SchemeCase{text, text}; };
    const auto dropped = [](const std::string& text) { return SchemeCase{text, std::nullopt}; };
    const auto file = [&](const std::string& name) { return SchemeCase{items.url(name), items.resolvedUrl(name)}; };
    const auto droppedFile = [&](const std::string& name) { return dropped(items.url(name)); };
    const std::vector<SchemeCase> cases = {
        same("http://example.com/page"),
        same("https://example.com/a?b=c#d"),
        same("HTTPS://EXAMPLE.COM/"),
        same("mailto:someone@example.com?subject=Hi"),
        same("mailto:someone@example.com?to=other@example.com&cc=c@example.com&bcc=b@example.com&Subject=Hi&body=a%26b"),
        // Mail clients attach the local files such fields name: a mail URL would carry them off.
        dropped("mailto:someone@example.com?attach=/etc/passwd"),
        dropped("mailto:someone@example.com?subject=Hi&ATTACHMENT=file:///etc/passwd"),
        dropped("mailto:someone@example.com?%61ttach=%2Fetc%2Fpasswd"),
        dropped("mailto:?body=hello&X-Mailer-Attach=/etc/passwd"),
        file("notes.txt"),
        file("Documents"),
        droppedFile("editor.desktop"),
        droppedFile("script.sh"),
        droppedFile("looks-like-a-document.txt"),
        droppedFile("launcher-link"),
        droppedFile("missing.txt"),
        // By type, from the name or the content: what Wine, Java, the shell or a software centre opens.
        droppedFile("setup.exe"),
        droppedFile("tool.jar"),
        droppedFile("installer.msi"),
        droppedFile("Tool.AppImage"),
        droppedFile("app.flatpakref"),
        droppedFile("invoice.txt"),
        droppedFile("readme.txt"),
        droppedFile("library.dat"),
        droppedFile("harmless-name"),
        droppedFile("site.url"),
        droppedFile("app.jnlp"),
        droppedFile("package.deb"),
        droppedFile("package.rpm"),
        droppedFile("app.snap"),
        droppedFile("remote.flatpakrepo"),
        file("photos.zip"),
        file("report.pdf"),
        file("picture.png"),
        file("notes.py"),
        // The opener gets what was checked: where a link leads, without the host it named.
        {items.url("link-to-notes.txt"), items.resolvedUrl("notes.txt")},
        {"file://localhost" + URL::fromString(items.url("notes.txt"))->percentEncodedPath(), items.resolvedUrl("notes.txt")},
        // Checked as one file, opened as another: "a.txt?x.exe" by GIO, "evil.exe" by xdg-open.
        dropped(items.url("notes.txt") + "?x.exe"),
        dropped(items.url("notes.txt") + "#x.exe"),
        dropped(items.url("notes.txt") + "?"),
        droppedFile("evil.exe\n"),
        droppedFile("tab\t.txt"),
        droppedFile("delete\x7f.txt"),
        droppedFile("evil.exe\\c.txt"),
        droppedFile("holiday.zip"),
        dropped("file://elsewhere.example.com/etc/hosts"),
        dropped("javascript:alert(1)"),
        dropped("data:text/html,%3Cscript%3E"),
        dropped("smb://server/share"),
        dropped("ftp://example.com/file"),
        dropped("x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture"),
        dropped("relative/reference"),
        dropped(""),
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto url = URL::fromString(c.text);
        if (!url) {
            // A text that forms no URL cannot even be asked for.
            EXPECT_FALSE(c.handedOn);
            continue;
        }
        auto recorder = std::make_shared<RecordingLauncher>();
        EXPECT_NO_THROW(NSWorkspace::Dependency::live(recorder).open(*url));
        const auto expected = c.handedOn ? std::vector<RecordingLauncher::Launch>{{"xdg-open", {*c.handedOn}}}
                                         : std::vector<RecordingLauncher::Launch>{};
        EXPECT_EQ(recorder->launches(), expected);
    }
}

// A check that cannot read what it checks refuses: with no descriptor free for the file, or none
// for libmagic's database, a program named as a document was handed on unread. Once descriptors
// are back, a document typed by libmagic opens again: a failure once is not one for good.
TEST(WorkspaceClient, AFileTheCheckCannotReadIsNotHandedOn) {
    const LocalItems items;
    for (const char* name : {"invoice.txt", "holiday.zip"}) {
        for (int free = 0; free <= 3; ++free) {
            const std::string launches = test::runInChild([&] {
                rlimit before{};
                ::getrlimit(RLIMIT_NOFILE, &before);
                auto recorder = std::make_shared<RecordingLauncher>();
                const auto open = [&](const char* item) {
                    NSWorkspace::Dependency::live(recorder).open(*URL::fromString(items.url(item)));
                    return std::to_string(recorder->launches().size());
                };
                test::limitNewDescriptors(free);
                std::string counts = open(name);
                ::setrlimit(RLIMIT_NOFILE, &before);
                return counts + " then " + open("photos.zip");
            });
            EXPECT_EQ(launches, "0 then 1") << name << " with " << free << " free";
        }
    }
}

TEST(WorkspaceClient, RealOpenerHandsAwkwardURLsToTheBrowserUnchanged) {
    test::StubPrograms stubs({"vx-browser"});
    std::vector<std::unique_ptr<test::ScopedEnvironment>> environment;
    for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
                             "MATE_DESKTOP_SESSION_ID", "LXQT_SESSION_CONFIG", "DISPLAY", "WAYLAND_DISPLAY"}) {
        environment.push_back(std::make_unique<test::ScopedEnvironment>(name, std::nullopt));
    }
    environment.push_back(std::make_unique<test::ScopedEnvironment>("BROWSER", "vx-browser"));

    const std::string dir = stubs.scratch().string();
    const std::vector<std::string> texts = {
        "https://example.com/a%20b?q=%22double%22&r='single'",
        "https://example.com/$(touch%20" + dir + "/dollar)",
        "https://example.com/;touch%20x;&&touch%20y",
        "https://example.com/%60touch%20z%60",
        "https://example.com/-rf",
        "https://example.com/Gr%C3%BC%C3%9Fe",
    };
    for (const auto& text : texts) {
        const auto url = URL::fromString(text);
        ASSERT_TRUE(url) << text;
        NSWorkspace::Dependency::live(launcher::live()).open(*url);
    }

    const auto runs = stubs.waitForRuns(texts.size());
    std::vector<std::string> received;
    for (const auto& run : runs) {
        ASSERT_EQ(run.arguments.size(), 1u);
        received.push_back(run.arguments.front());
    }
    auto expected = texts;
    std::sort(expected.begin(), expected.end());
    std::sort(received.begin(), received.end());
    EXPECT_EQ(received, expected);
    EXPECT_TRUE(std::filesystem::is_empty(stubs.scratch()));
}

// The real xdg-open, in its generic mode, with a viewer of our own as the desktop's choice for
// text and Java archives: it is handed the file that was checked. xdg-open drops a newline, and
// its shell's echo stops at "\c", so URLs of the text files "evil.exe\n" and "evil.exe\c.txt"
// would reach the viewer as "evil.exe": such URLs are never handed on. It types a file by its
// bytes alone, through libmagic, so a Java archive named ".zip" would reach the Java handler.
TEST(WorkspaceClient, RealOpenerOpensTheFileThatWasChecked) {
    test::StubPrograms stubs({"vx-viewer"});
    const std::filesystem::path dir = stubs.scratch();
    std::filesystem::create_directories(dir / "data/applications");
    std::filesystem::create_directories(dir / "config");
    test::writeText(dir / "data/applications/vx-viewer.desktop",
                    "[Desktop Entry]\nType=Application\nName=Viewer\nExec=vx-viewer %f\n"
                    "MimeType=text/plain;application/java-archive;\n");
    test::writeText(dir / "config/mimeapps.list", "[Default Applications]\ntext/plain=vx-viewer.desktop\n"
                                                  "application/java-archive=vx-viewer.desktop\n");
    std::vector<std::unique_ptr<test::ScopedEnvironment>> environment;
    for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
                             "MATE_DESKTOP_SESSION_ID", "LXQT_SESSION_CONFIG", "WAYLAND_DISPLAY", "BROWSER"}) {
        environment.push_back(std::make_unique<test::ScopedEnvironment>(name, std::nullopt));
    }
    for (const auto& [name, value] : {std::pair<const char*, std::string>{"DISPLAY", ":99"},
                                      {"XDG_DATA_HOME", (dir / "data").string()},
                                      {"XDG_DATA_DIRS", (dir / "data").string()},
                                      {"XDG_CONFIG_HOME", (dir / "config").string()}}) {
        environment.push_back(std::make_unique<test::ScopedEnvironment>(name, value));
    }
    test::TemporaryFolder documents;
    test::writeText(documents / "evil.exe\n", "just text");
    test::writeText(documents / "evil.exe\\c.txt", "just text");
    test::writeText(documents / "holiday.zip", LocalItems::javaArchive());
    test::writeText(documents / "evil.exe", "MZ, or whatever the viewer should never see");
    test::writeText(documents / "notes.txt", "notes");
    std::filesystem::create_symlink(documents / "notes.txt", documents / "link.txt");
    const auto open = [](const std::string& text) {
        NSWorkspace::Dependency::live(launcher::live()).open(*URL::fromString(text));
    };
    open(URL::fileURLWithPath((documents / "evil.exe\n").string()).absoluteString());
    open(URL::fileURLWithPath((documents / "evil.exe\\c.txt").string()).absoluteString());
    open(URL::fileURLWithPath((documents / "holiday.zip").string()).absoluteString());
    open(URL::fileURLWithPath((documents / "link.txt").string()).absoluteString());

    const auto runs = stubs.waitForRuns(1);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs.front().arguments, std::vector<std::string>{std::filesystem::canonical(documents / "notes.txt")});
    EXPECT_EQ(stubs.waitForRuns(2, 2s).size(), 1u);
}

TEST(WorkspaceClient, OpenerThatFailsIsNotReportedAndLeavesNoZombie) {
    test::StubPrograms stubs({"xdg-open"});
    stubs.setExitStatus(3);
    const auto url = URL::fromString("https://example.com/nobody-opens-this");
    EXPECT_NO_THROW(NSWorkspace::Dependency::live(launcher::live()).open(*url));
    const auto runs = stubs.waitForRuns(1);
    ASSERT_EQ(runs.size(), 1u);
    const pid_t opener = runs.front().pid;
    EXPECT_TRUE(test::waitUntilReaped(opener)) << "the opener is still a child, in state " << test::children()[opener];
}

TEST(WorkspaceClient, TestValueOpensNothing) {
    test::StubPrograms stubs({"xdg-open"});
    const auto url = URL::fromString("https://example.com/first");
    workspace().open(*url);
    // A live open afterwards: had the test value started the opener, its run would be here too.
    NSWorkspace::Dependency::live(launcher::live()).open(*URL::fromString("https://example.com/second"));
    const auto runs = stubs.waitForRuns(1);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs.front().arguments, std::vector<std::string>{"https://example.com/second"});
    EXPECT_EQ(stubs.waitForRuns(2, 100ms).size(), 1u);
}

}  // namespace
}  // namespace vx
