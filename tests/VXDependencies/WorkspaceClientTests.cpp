#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VXDependencies/Dep+Workspace.hpp"
#include "launcher/Launcher.hpp"
#include "support/files/TemporaryFolder.hpp"
#include "support/launch_stub/StubPrograms.hpp"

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
    }
    std::string url(const std::string& name) const { return URL::fileURLWithPath((folder_ / name).string()).absoluteString(); }

private:
    test::TemporaryFolder folder_;
};

struct SchemeCase {
    std::string text;
    bool handedOn;
};

TEST(WorkspaceClient, HandsOnOnlyWhatTheDesktopOpensWithoutRunningAProgram) {
    const LocalItems items;
    const std::vector<SchemeCase> cases = {
        {"http://example.com/page", true},
        {"https://example.com/a?b=c#d", true},
        {"HTTPS://EXAMPLE.COM/", true},
        {"mailto:someone@example.com?subject=Hi", true},
        {items.url("notes.txt"), true},
        {items.url("Documents"), true},
        {items.url("editor.desktop"), false},
        {items.url("script.sh"), false},
        {items.url("looks-like-a-document.txt"), false},
        {items.url("launcher-link"), false},
        {items.url("missing.txt"), false},
        {"file://elsewhere.example.com/etc/hosts", false},
        {"javascript:alert(1)", false},
        {"data:text/html,%3Cscript%3E", false},
        {"smb://server/share", false},
        {"ftp://example.com/file", false},
        {"x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture", false},
        {"relative/reference", false},
        {"", false},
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
        const auto expected = c.handedOn ? std::vector<RecordingLauncher::Launch>{{"xdg-open", {c.text}}}
                                         : std::vector<RecordingLauncher::Launch>{};
        EXPECT_EQ(recorder->launches(), expected);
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
