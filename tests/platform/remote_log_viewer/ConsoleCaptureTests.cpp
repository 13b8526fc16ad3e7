#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "ViewerFixture.hpp"
#include "remote_log_viewer/Client.hpp"

// Console capture changes fds 1 and 2 of the whole process, so each case runs this test program
// again as a child with only its DISABLED_ body selected.

namespace vx::remote_log_viewer::testing {
namespace {

using namespace std::chrono_literals;

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
// The sanitizers look for races and memory faults, not volume: every line costs some 50 times
// more there (most of it the viewer decoding each message unoptimised), 100,000 lines took two
// minutes on a loaded machine. The default build checks the volume.
constexpr int lineCount = 10'000;
#else
constexpr int lineCount = 100'000;
#endif
// Still far more than a pipe holds (64 KiB): the capture must keep draining while the program writes.
static_assert(lineCount * sizeof("line 0") > 65536);
constexpr const char* childVariable = "VX_CONSOLE_CAPTURE_CHILD";

bool isChild() { return std::getenv(childVariable) != nullptr; }

void printLines() {
    for (int i = 0; i < lineCount; ++i) std::printf("line %d\n", i);
    std::fflush(stdout);
}

TEST(ConsoleCaptureChild, DISABLED_WithoutAViewer) {
    if (!isChild()) GTEST_SKIP();
    // The process's own client: the exit puts the console back.
    Client::shared().setOptions(captureConsole | holdUntilConnected);
    Client::shared().log("Tag", 3, "start", "", 0, "");
    printLines();
}

TEST(ConsoleCaptureChild, DISABLED_WithAViewer) {
    if (!isChild()) GTEST_SKIP();
    Client client(std::make_shared<SocketTransport>(viewerSocketPath(false)), 20ms);
    client.setOptions(captureConsole | holdUntilConnected | discoverViewers);
    client.log("Tag", 3, "start", "", 0, "");
    ASSERT_TRUE(client.waitUntilSent(10s));
    printLines();
    // Ends the capture: what the pipes still hold is forwarded and queued first.
    client.setOptions(holdUntilConnected | discoverViewers);
    ASSERT_TRUE(client.waitUntilSent(60s));
}

struct Output {
    int lines = 0;        // "line N" lines, in order from 0
    bool inOrder = true;
    int status = -1;
};

Output runChild(const std::string& test, const std::string& runtimeDir) {
    test::ChildProcess child({"/proc/self/exe", "--gtest_also_run_disabled_tests",
                              "--gtest_filter=ConsoleCaptureChild." + test},
                             {std::string(childVariable) + "=1", "XDG_RUNTIME_DIR=" + runtimeDir});
    Output out;
    while (auto line = child.readLine(60s)) {
        if (line->rfind("line ", 0) != 0) continue;
        if (*line != "line " + std::to_string(out.lines)) out.inOrder = false;
        ++out.lines;
    }
    if (const auto status = child.wait(10s)) out.status = *status;
    return out;
}

using ConsoleCapture = ViewerFixture;

TEST_F(ConsoleCapture, WithoutAViewerEveryLineStillReachesTheOriginalStdoutPromptly) {
    const auto start = std::chrono::steady_clock::now();
    const Output out = runChild("DISABLED_WithoutAViewer", runtimeDir());
    EXPECT_EQ(out.lines, lineCount);
    EXPECT_TRUE(out.inOrder);
    EXPECT_TRUE(WIFEXITED(out.status) && WEXITSTATUS(out.status) == 0) << out.status;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
}

TEST_F(ConsoleCapture, WithAViewerEveryLineAlsoArrivesAsAMessage) {
    auto viewer = startViewer();
    // The viewer's output is read meanwhile, so that it never stalls the child.
    int messages = 0;
    bool messagesInOrder = true;
    std::thread reader([&] {
        while (messages < lineCount) {
            const auto line = viewer->readLine(60s);
            if (!line) return;
            const auto rest = withoutTime(line);
            if (!rest) continue;
            const auto tag = rest->find("] info stdout: line ");
            if (tag == std::string::npos) continue;
            if (rest->substr(tag + 20) != std::to_string(messages)) messagesInOrder = false;
            ++messages;
        }
    });
    const Output out = runChild("DISABLED_WithAViewer", runtimeDir());
    reader.join();
    EXPECT_EQ(out.lines, lineCount);
    EXPECT_TRUE(out.inOrder);
    EXPECT_TRUE(WIFEXITED(out.status) && WEXITSTATUS(out.status) == 0) << out.status;
    EXPECT_EQ(messages, lineCount);
    EXPECT_TRUE(messagesInOrder);
}

}  // namespace
}  // namespace vx::remote_log_viewer::testing
