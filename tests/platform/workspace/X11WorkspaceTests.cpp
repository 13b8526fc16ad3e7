/*
 * Tests of X11Workspace::frontmostApplication against an Xvfb server: the application comes from
 * the window the root names in _NET_ACTIVE_WINDOW. Its pid comes from the server ahead of the
 * window's _NET_WM_PID, and its bundle identifier from the GTK application id, then the KDE
 * desktop file, then WM_CLASS. A missing, zero, vanished or root active window gives no
 * application, and so does an exited client. Without X-Resource the window's pid is used. Display
 * failures reach the handler once, and with no handler the process exits with status 69.
 */
#include "workspace/X11Workspace.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <mutex>
#include <thread>

#include "support/xvfb/FailureLog.hpp"
#include "support/xvfb/Xvfb.hpp"
#include "support/xvfb/XvfbTest.hpp"
#include "workspace/Process.hpp"

// Last: Xlib defines macros (None, Bool) that clash with other headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace vx::desktop {
namespace {

using namespace std::chrono_literals;
using test::FailureLog;
using test::startClipboardClient;
using test::Xvfb;

// The failure log's handler replaces the default action, so a display failure is recorded instead
// of ending the test process.
std::shared_ptr<X11Workspace> openWorkspace(const std::string& display, FailureLog& failures) {
    X11Workspace::Options options;
    options.displayName = display;
    options.onDisplayFailure = failures.handler();
    return X11Workspace::create(std::move(options));
}

// Sets the root's _NET_ACTIVE_WINDOW to `window`, or removes it.
void setActiveWindow(const std::string& display, std::optional<Window> window) {
    // A separate connection; closing it flushes the property change to the server.
    Display* dpy = test::openDisplay(display);
    ASSERT_NE(dpy, nullptr);
    const Atom active = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
    if (window) {
        // Xlib takes format-32 property data as an array of long.
        const long value = static_cast<long>(*window);
        XChangeProperty(dpy, DefaultRootWindow(dpy), active, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&value), 1);
    } else {
        XDeleteProperty(dpy, DefaultRootWindow(dpy), active);
    }
    XCloseDisplay(dpy);
}

class X11WorkspaceTest : public test::XvfbTest {
protected:
    void SetUp() override {
        workspace_ = openWorkspace(display(), failures_);
        ASSERT_NE(workspace_, nullptr);
    }
    void TearDown() override {
        // The workspace is released before the fixture's server is torn down.
        workspace_.reset();
        XvfbTest::TearDown();
    }

    std::shared_ptr<X11Workspace> workspace_;
};

TEST_F(X11WorkspaceTest, BundleIdentifierInOrderOfSources) {
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> bundleIdentifier;
    };
    const std::vector<Case> cases{
        {{"--gtk-application-id", "org.gnome.TextEditor", "--kde-desktop-file", "org.kde.kate", "--wm-class",
          "kate,Kate"},
         "org.gnome.TextEditor"},
        {{"--kde-desktop-file", "org.kde.kate", "--wm-class", "kate,Kate"}, "org.kde.kate"},
        {{"--wm-class", "gedit,Gedit"}, "Gedit"},
        // Clients that write WM_CLASS as UTF-8 (the type some toolkits give every text property).
        {{"--wm-class-utf8", "gedit,Gedit"}, "Gedit"},
        {{"--gtk-application-id", "", "--wm-class", "xterm,XTerm"}, "XTerm"},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto args = c.args;
        // "--net-wm-pid 1" makes every window claim pid 1, so a match with the real pid shows the
        // server's answer was used.
        args.insert(args.end(), {"--no-own", "--net-wm-pid", "1"});
        auto client = startClipboardClient(display(), args);
        const auto app = workspace_->frontmostApplication();
        ASSERT_TRUE(app.has_value()) << ::testing::PrintToString(c.args);
        // The server's word beats the window's claim (_NET_WM_PID says 1).
        EXPECT_EQ(app->processIdentifier, client->pid());
        EXPECT_EQ(app->startTime, processStartTime(client->pid()));
        // The GTK id wins over the KDE desktop file, which wins over the class part of WM_CLASS;
        // an empty GTK id is skipped.
        EXPECT_EQ(app->bundleIdentifier, c.bundleIdentifier) << ::testing::PrintToString(c.args);
    }
}

TEST_F(X11WorkspaceTest, NoActiveWindowIsNoApplication) {
    auto client = startClipboardClient(display(), {"--no-own", "--wm-class", "a,A"});
    ASSERT_TRUE(workspace_->frontmostApplication().has_value());
    setActiveWindow(display(), std::nullopt);
    EXPECT_EQ(workspace_->frontmostApplication(), std::nullopt);
    // Window 0 names no window.
    setActiveWindow(display(), Window{0});
    EXPECT_EQ(workspace_->frontmostApplication(), std::nullopt);
    // A window that no longer exists.
    setActiveWindow(display(), Window{0x3fffff});
    EXPECT_EQ(workspace_->frontmostApplication(), std::nullopt);
    // The root window is the desktop, no application's: the X server's own client is not one.
    Display* dpy = test::openDisplay(display());
    ASSERT_NE(dpy, nullptr);
    // The root's id is read on a connection of the test's own.
    const Window root = DefaultRootWindow(dpy);
    XCloseDisplay(dpy);
    setActiveWindow(display(), root);
    EXPECT_EQ(workspace_->frontmostApplication(), std::nullopt);
}

TEST_F(X11WorkspaceTest, ActiveWindowOfAnExitedClient) {
    auto client = startClipboardClient(display(), {"--no-own", "--wm-class", "a,A", "--net-wm-pid", "self"});
    ASSERT_TRUE(workspace_->frontmostApplication().has_value());
    client->stop();
    // The root still names the window, but it and its client are gone.
    EXPECT_EQ(workspace_->frontmostApplication(), std::nullopt);
}

TEST_F(X11WorkspaceTest, AnyThreadMayAsk) {
    auto client = startClipboardClient(display(), {"--no-own", "--wm-class", "a,A"});
    const auto expected = workspace_->frontmostApplication();
    ASSERT_TRUE(expected.has_value());
    std::atomic<int> same{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            for (int j = 0; j < 25; ++j) {
                const auto app = workspace_->frontmostApplication();
                if (app == expected && app->bundleIdentifier == expected->bundleIdentifier) ++same;
            }
        });
    }
    for (auto& t : threads) t.join();
    // Four threads make 25 calls each; all 100 must agree with the answer from the main thread.
    EXPECT_EQ(same.load(), 100);
}

TEST(X11WorkspaceFallback, WindowPidWhenTheServerCannotTell) {
    // The X-Resource extension is disabled, so the server cannot give the client's pid.
    Xvfb xvfb({"-extension", "X-Resource"});
    FailureLog failures;
    auto workspace = openWorkspace(xvfb.displayName(), failures);
    ASSERT_NE(workspace, nullptr);

    // "--net-wm-pid self" makes the window claim the client's real pid, which the workspace falls
    // back on.
    auto claimed = startClipboardClient(xvfb.displayName(), {"--no-own", "--net-wm-pid", "self", "--wm-class", "a,A"});
    const auto app = workspace->frontmostApplication();
    ASSERT_TRUE(app.has_value());
    EXPECT_EQ(app->processIdentifier, claimed->pid());
    EXPECT_EQ(app->bundleIdentifier, "A");
    claimed->stop();

    // With neither the server nor the window giving a pid, there is no application.
    auto silent = startClipboardClient(xvfb.displayName(), {"--no-own", "--wm-class", "a,A"});
    EXPECT_EQ(workspace->frontmostApplication(), std::nullopt);
}

TEST(X11WorkspaceDisplay, FailuresAreToldOnce) {
    FailureLog failures;
    // No server runs on this display, so creation fails, and the message names the display.
    EXPECT_EQ(openWorkspace(":59998", failures), nullptr);
    ASSERT_EQ(failures.count(), 1u);
    EXPECT_NE(failures.messages()[0].find(":59998"), std::string::npos);

    FailureLog lost;
    auto xvfb = std::make_unique<Xvfb>();
    auto workspace = openWorkspace(xvfb->displayName(), lost);
    ASSERT_NE(workspace, nullptr);
    // With the server gone, two calls both give nothing, yet the loss is reported once and
    // displayLost stays set.
    xvfb->kill();
    EXPECT_EQ(workspace->frontmostApplication(), std::nullopt);
    EXPECT_EQ(workspace->frontmostApplication(), std::nullopt);
    EXPECT_EQ(lost.count(), 1u);
    EXPECT_TRUE(workspace->displayLost());
}

TEST(X11WorkspaceDisplay, DefaultActionExitsWithStatus69) {
    // A death test runs in a child; the threadsafe style runs the test binary again there instead
    // of only forking.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    X11Workspace::Options options;
    options.displayName = ":59998";
    // With no onDisplayFailure set, the default prints this message and exits with status 69.
    EXPECT_EXIT(X11Workspace::create(std::move(options)), ::testing::ExitedWithCode(69),
                "cannot open the X display \":59998\"");
}

}  // namespace
}  // namespace vx::desktop
