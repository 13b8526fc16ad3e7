#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <vector>
#include <cstdlib>
#include <string>
#include <thread>

#include "ViewerFixture.hpp"
#include "launcher/Launcher.hpp"
#include "remote_log_viewer/Client.hpp"
#include "remote_log_viewer/ConsoleCapture.hpp"
#include "support/files/TemporaryFolder.hpp"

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

// The process's own client captures the console; fds 1 and 2 are pipes from here on.
void startCapture() {
    Client::shared().setOptions(captureConsole | holdUntilConnected);
    Client::shared().log("Tag", 3, "start", "", 0, "");
}

void writeLine(int fd, std::string_view line) {
    [[maybe_unused]] const auto written = ::write(fd, line.data(), line.size());
}

TEST(ConsoleCaptureChild, DISABLED_WritesAndAborts) {
    if (!isChild()) GTEST_SKIP();
    startCapture();
    writeLine(STDERR_FILENO, "last words\n");
    std::abort();
}

TEST(ConsoleCaptureChild, DISABLED_WritesAndTerminates) {
    if (!isChild()) GTEST_SKIP();
    startCapture();
    writeLine(STDERR_FILENO, "last words\n");
    // Escaping a thread's function, the exception reaches std::terminate.
    std::thread([] { throw std::runtime_error("the uncaught exception"); }).join();
}

TEST(ConsoleCaptureChild, DISABLED_WritesAndFaults) {
    if (!isChild()) GTEST_SKIP();
    startCapture();
    writeLine(STDERR_FILENO, "last words\n");
    ::raise(SIGSEGV);
}

// The launched program's line goes to the original stdout directly, not through the capture.
TEST(ConsoleCaptureChild, DISABLED_LaunchesAProgram) {
    if (!isChild()) GTEST_SKIP();
    std::mutex mutex;
    bool seen = false;
    {
        remote_log_viewer::ConsoleCapture capture([&](std::string_view, std::string line) {
            std::lock_guard lock(mutex);
            if (line == "launched") seen = true;
        });
        const std::string done = std::getenv("VX_DONE_FILE");
        launcher::live()->launch("/bin/sh", {"-c", "echo launched; touch " + done});
        for (int i = 0; i < 1000 && !std::filesystem::exists(done); ++i) std::this_thread::sleep_for(20ms);
    }
    std::lock_guard lock(mutex);
    std::printf("through the capture: %s\n", seen ? "yes" : "no");
}

// A child in the background outlives this process and writes after it has gone.
TEST(ConsoleCaptureChild, DISABLED_LeavesABackgroundChild) {
    if (!isChild()) GTEST_SKIP();
    startCapture();
    const std::string command = std::string("(sleep 1; echo late; touch ") + std::getenv("VX_DONE_FILE") + ") &";
    ASSERT_EQ(std::system(command.c_str()), 0);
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

std::vector<std::string> childLines(const std::string& test, std::vector<std::string> env = {}) {
    env.push_back(std::string(childVariable) + "=1");
    test::ChildProcess child({"/proc/self/exe", "--gtest_also_run_disabled_tests",
                              "--gtest_filter=ConsoleCaptureChild." + test},
                             env, test::ChildProcess::StandardError::withStandardOutput);
    std::vector<std::string> lines;
    while (auto line = child.readLine(20s)) lines.push_back(*line);
    child.wait(10s);
    return lines;
}

bool has(const std::vector<std::string>& lines, std::string_view wanted) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(wanted) != std::string::npos; });
}

// What a dying process wrote last is still in the capture's pipe; it must reach the original stderr.
TEST(ConsoleCaptureCrash, TheLastLineReachesTheOriginalStderr) {
    struct Case {
        const char* test;
        const char* alsoExpected;
    };
    for (const Case c : {Case{"DISABLED_WritesAndAborts", ""},
                         Case{"DISABLED_WritesAndTerminates", "the uncaught exception"},
                         Case{"DISABLED_WritesAndFaults", ""}}) {
        for (int run = 0; run < 3; ++run) {
            const auto lines = childLines(c.test);
            EXPECT_TRUE(has(lines, "last words")) << c.test << " run " << run;
            EXPECT_TRUE(has(lines, c.alsoExpected)) << c.test << " run " << run;
        }
    }
}

TEST(ConsoleCaptureChildren, ALaunchedProgramWritesToTheOriginalStdout) {
    test::TemporaryFolder folder;
    const auto lines = childLines("DISABLED_LaunchesAProgram", {"VX_DONE_FILE=" + (folder / "done").string()});
    EXPECT_TRUE(has(lines, "launched"));
    EXPECT_TRUE(has(lines, "through the capture: no"));
}

TEST(ConsoleCaptureChildren, AChildThatOutlivesTheProcessStillWritesAndFinishes) {
    test::TemporaryFolder folder;
    const auto done = folder / "done";
    // The lines end when the last holder of the child's stdout has gone: the background child.
    const auto lines = childLines("DISABLED_LeavesABackgroundChild", {"VX_DONE_FILE=" + done.string()});
    EXPECT_TRUE(has(lines, "late"));
    for (int i = 0; i < 500 && !std::filesystem::exists(done); ++i) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(std::filesystem::exists(done)) << "the child died before finishing";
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
