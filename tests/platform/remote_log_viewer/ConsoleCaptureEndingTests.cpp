#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ViewerFixture.hpp"
#include "process_end/AlternateSignalStack.hpp"
#include "remote_log_viewer/Client.hpp"
#include "remote_log_viewer/ConsoleCapture.hpp"
#include "support/files/TemporaryFolder.hpp"

// Every way a capturing process ends, and every shape of fork it makes, with the real original
// descriptors (and the real viewer where messages matter). Each case runs this test program again as
// a child with only its DISABLED_ body selected.

namespace vx::remote_log_viewer::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* endingVariable = "VX_CAPTURE_ENDING";
constexpr const char* fillVariable = "VX_CAPTURE_FILL";
constexpr const char* doneVariable = "VX_CAPTURE_DONE";

const char* setting(const char* name) { return std::getenv(name); }

// "NAME=value", for a child's environment.
std::string entry(const char* name, const std::string& value) {
    std::string text = name;
    text += '=';
    text += value;
    return text;
}

void writeLine(int fd, const std::string& line) {
    for (std::size_t written = 0; written < line.size();) {
        const ssize_t n = ::write(fd, line.data() + written, line.size() - written);
        if (n <= 0) return;
        written += static_cast<std::size_t>(n);
    }
}

volatile bool deeper = true;

[[gnu::noinline]] int recurse(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    return deeper ? recurse(depth + 1) + frame[0] : 0;
}

// The process's own client captures the console; fds 1 and 2 are pipes from here on.
void startCapture() {
    Client::shared().setOptions(captureConsole | holdUntilConnected);
    Client::shared().log("Tag", 3, "start", "", 0, "");
}

// Numbered lines on stderr, far more than the pipes hold, then the last words; then the process ends
// as VX_CAPTURE_ENDING says.
TEST(ConsoleCaptureEndingChild, DISABLED_FloodsThenEnds) {
    if (setting(endingVariable) == nullptr) GTEST_SKIP();
    test::noCoreFiles();
    const std::string ending = setting(endingVariable);
    const int fill = std::atoi(setting(fillVariable));
    auto writeFill = [](int from, int to) {
        for (int i = from; i < to; ++i) writeLine(STDERR_FILENO, "fill " + std::to_string(i) + "\n");
    };
    if (ending == "overflow on the drain thread") {
        // The drain overflows its stack on the line "overflow", once the lines after it (fewer than a
        // pipe holds) wait in the capture's pipe.
        static std::atomic<int> stage{0};
        static ConsoleCapture capture([](std::string_view, std::string line) {
            if (line.size() != 8 || line.compare("overflow") != 0) return;
            stage = 1;
            while (stage != 2) std::this_thread::sleep_for(1ms);
            recurse(0);
        });
        writeFill(0, fill - 2000);
        writeLine(STDERR_FILENO, "overflow\n");
        while (stage != 1) std::this_thread::sleep_for(1ms);
        writeFill(fill - 2000, fill);
        writeLine(STDERR_FILENO, "last words\n");
        stage = 2;
        for (;;) ::pause();
    }
    if (ending == "stdout a pipe without a reader") {
        int ends[2];
        if (::pipe(ends) != 0 || ::dup2(ends[1], STDOUT_FILENO) < 0) std::abort();
        ::close(ends[0]);
        ::close(ends[1]);
    }
    startCapture();
    writeFill(0, fill);
    writeLine(STDERR_FILENO, "last words\n");
    if (const char* done = setting(doneVariable)) std::ofstream{done};
    if (ending == "return") return;
    if (ending == "exit") std::exit(0);
    if (ending == "abort") std::abort();
    if (ending == "uncaught exception") std::thread([] { throw std::runtime_error("the uncaught exception"); }).join();
    if (ending == "overflow on the main thread") recurse(0);
    if (ending == "overflow on a thread of the program") {
        std::thread([] {
            process_end::useAlternateSignalStack();
            recurse(0);
        }).join();
    }
    if (ending == "SIGTERM sent to the process") {
        ::kill(::getpid(), SIGTERM);
        for (;;) ::pause();
    }
    if (ending == "quick_exit") std::quick_exit(0);
    if (ending == "stdout a pipe without a reader") {
        // The drain meets the closed pipe as it forwards this line, after the lines above.
        writeLine(STDOUT_FILENO, "to a closed pipe\n");
        for (;;) ::pause();
    }
    if (ending == "SIGALRM of alarm()") {
        ::alarm(1);
        for (;;) ::pause();
    }
    for (const int signo : test::signalsThatEndAProcess()) {
        if (ending == test::signalName(signo)) ::raise(signo);
    }
}

struct Ended {
    std::vector<std::string> lines;
    std::optional<int> status;
};

std::unique_ptr<test::ChildProcess> startEnding(const std::string& ending, int fill, std::vector<std::string> env = {}) {
    env.insert(env.end(), {entry(endingVariable, ending), entry(fillVariable, std::to_string(fill))});
    for (std::string& entry : test::ownFatalSignals()) env.push_back(std::move(entry));
    return std::make_unique<test::ChildProcess>(
        std::vector<std::string>{"/proc/self/exe", "--gtest_also_run_disabled_tests",
                                 "--gtest_filter=ConsoleCaptureEndingChild.DISABLED_FloodsThenEnds"},
        env, test::ChildProcess::StandardError::withStandardOutput);
}

// Reads what the child writes slower than it writes, a few kilobytes at a time with pauses, until
// the end of the file.
std::vector<std::string> readSlowly(test::ChildProcess& child) {
    std::vector<std::string> lines;
    std::string partial;
    char chunk[4096];
    for (;;) {
        pollfd p{child.output(), POLLIN, 0};
        if (::poll(&p, 1, 60'000) <= 0) break;
        const ssize_t n = ::read(child.output(), chunk, sizeof chunk);
        if (n <= 0) break;
        partial.append(chunk, static_cast<std::size_t>(n));
        for (std::size_t end; (end = partial.find('\n')) != std::string::npos; partial.erase(0, end + 1)) {
            lines.push_back(partial.substr(0, end));
        }
        std::this_thread::sleep_for(2ms);
    }
    if (!partial.empty()) lines.push_back(partial);
    return lines;
}

// Every fill line whole and in order, then the last words, whatever else the child printed between.
::testing::AssertionResult everyLineArrived(const std::vector<std::string>& lines, int fill) {
    int next = 0;
    bool last = false;
    for (const std::string& line : lines) {
        if (line.starts_with("fill ") || line.find("fill ") != std::string::npos) {
            if (line != "fill " + std::to_string(next)) {
                return ::testing::AssertionFailure() << "after fill " << next - 1 << " came \"" << line.substr(0, 80) << "\"";
            }
            ++next;
        } else if (line.find("last words") != std::string::npos) {
            if (line != "last words") return ::testing::AssertionFailure() << "a split last line: " << line.substr(0, 80);
            last = true;
        }
    }
    if (next != fill) return ::testing::AssertionFailure() << next << " of " << fill << " fill lines";
    if (!last) return ::testing::AssertionFailure() << "no last words";
    return ::testing::AssertionSuccess();
}

// Each ending, against the real original stderr: a pipe read more slowly than the child writes, so
// that at the moment of death the original pipe is full, the capture's drain is stuck forwarding into
// it and the capture's own pipe holds more. Every line still arrives, whole and in order, and the
// process ends as it would have without the capture: by the same signal (with its core), or its exit.
TEST(ConsoleCaptureEnding, EveryEndingKeepsTheLastLinesAndItsStatus) {
    struct Case {
        std::string ending;
        int signal;  // 0: exits with status 0
    };
    std::vector<Case> cases = {
        {"return", 0},
        {"exit", 0},
        {"abort", SIGABRT},
        {"uncaught exception", SIGABRT},
        {"overflow on the main thread", SIGSEGV},
        {"overflow on a thread of the program", SIGSEGV},
        {"overflow on the drain thread", SIGSEGV},
        {"SIGTERM sent to the process", SIGTERM},
        {"quick_exit", 0},
        {"stdout a pipe without a reader", SIGPIPE},
        {"SIGALRM of alarm()", SIGALRM},
    };
    for (const int signo : test::signalsThatEndAProcess()) cases.push_back({test::signalName(signo), signo});
    constexpr int fill = 20'000;  // some 200 KB
    for (const Case& c : cases) {
        const auto child = startEnding(c.ending, fill);
        const auto lines = readSlowly(*child);
        EXPECT_TRUE(everyLineArrived(lines, fill)) << c.ending;
        const auto status = child->wait(30s);
        ASSERT_TRUE(status.has_value()) << c.ending << ": did not end";
        if (c.signal != 0) {
            EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == c.signal) << c.ending << ": " << *status;
        } else {
            EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << c.ending << ": " << *status;
        }
    }
}

// Whether the child's main thread runs a handler of the ending signals: they are all blocked there then.
bool inAnEndingHandler(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (!line.starts_with("SigBlk:")) continue;
        const unsigned long long blocked = std::stoull(line.substr(7), nullptr, 16);
        return (blocked >> (SIGTERM - 1) & 1) != 0 && (blocked >> (SIGSEGV - 1) & 1) != 0;
    }
    return false;
}

// An original stderr nobody reads does not hold a dying process: it gives up writing after a while
// without progress and dies of its own signal. One whose reader goes away meanwhile does not turn the
// death into one by SIGPIPE.
TEST(ConsoleCaptureEnding, AStderrNobodyReadsNeitherHoldsNorChangesTheDeath) {
    constexpr int fill = 10'000;  // some 100 KB: the original pipe full, the drain stuck, nothing blocks the child
    for (const bool readerGoes : {false, true}) {
        test::TemporaryFolder folder;
        const std::string done = (folder / "done").string();
        const auto child = startEnding("abort", fill, {entry(doneVariable, done)});
        const auto by = std::chrono::steady_clock::now() + 60s;
        while (!std::filesystem::exists(done) && std::chrono::steady_clock::now() < by) std::this_thread::sleep_for(5ms);
        if (readerGoes) {
            const auto handling = std::chrono::steady_clock::now() + 10s;
            while (!inAnEndingHandler(child->pid()) && std::chrono::steady_clock::now() < handling) {
                std::this_thread::sleep_for(1ms);
            }
            child->closeOutput();
        }
        const auto status = child->wait(30s);
        ASSERT_TRUE(status.has_value()) << (readerGoes ? "reader gone" : "never read") << ": did not end";
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGABRT)
            << (readerGoes ? "reader gone" : "never read") << ": " << *status;
    }
}

// ---- descriptors 0 to 2 closed at the start ------------------------------------------------------

// Started with stdin, stdout and stderr closed: none of the capture's own descriptors may take their
// places, where the program's reads and writes would reach them. Fds 1 and 2 become the capture's pipes,
// 0 stays closed; the lines still reach the viewer, and the exit is clean.
TEST(ConsoleCaptureEndingChild, DISABLED_StartsWithTheStandardDescriptorsClosed) {
    if (setting(doneVariable) == nullptr) GTEST_SKIP();
    ::close(STDIN_FILENO);
    ::close(STDOUT_FILENO);
    ::close(STDERR_FILENO);
    Client client(std::make_shared<SocketTransport>(viewerSocketPath(false)), 20ms);
    client.setOptions(captureConsole | holdUntilConnected | discoverViewers);
    client.log("Tag", 3, "start", "", 0, "");
    client.log("Tag", 3, ::fcntl(STDIN_FILENO, F_GETFD) == -1 ? "fd 0 closed" : "fd 0 taken", "", 0, "");
    for (int i = 0; i < 100; ++i) {
        std::printf("out %d\n", i);
        std::fprintf(stderr, "err %d\n", i);
    }
    std::fflush(stdout);
    client.setOptions(holdUntilConnected | discoverViewers);
    if (!client.waitUntilSent(60s)) std::abort();
    std::ofstream{setting(doneVariable)};
}

using ConsoleCaptureStart = ViewerFixture;

TEST_F(ConsoleCaptureStart, WithTheStandardDescriptorsClosedItsOwnStayOffThem) {
    auto viewer = startViewer();
    test::TemporaryFolder folder;
    const std::string done = (folder / "done").string();
    test::ChildProcess child({"/proc/self/exe", "--gtest_also_run_disabled_tests",
                              "--gtest_filter=ConsoleCaptureEndingChild.DISABLED_StartsWithTheStandardDescriptorsClosed"},
                             {entry(doneVariable, done), entry("XDG_RUNTIME_DIR", runtimeDir())});
    int out = 0, err = 0;
    std::string stdinState;
    while (out < 100 || err < 100) {
        const auto line = withoutTime(viewer->readLine(30s));
        if (!line) break;
        if (line->find("info Tag: fd 0 ") != std::string::npos) stdinState = line->substr(line->find("fd 0 "));
        if (line->ends_with("info stdout: out " + std::to_string(out))) ++out;
        if (line->ends_with("info stderr: err " + std::to_string(err))) ++err;
    }
    EXPECT_EQ(stdinState, "fd 0 closed");
    EXPECT_EQ(out, 100);
    EXPECT_EQ(err, 100);
    const auto status = child.wait(30s);
    ASSERT_TRUE(status.has_value()) << "did not end";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    EXPECT_TRUE(std::filesystem::exists(done));
}

// ---- forks ---------------------------------------------------------------------------------------

constexpr const char* forkVariable = "VX_CAPTURE_FORK";

// Waits for `pid` at most `timeout`; kills it when it has not ended by then. Its status.
int reap(pid_t pid, std::chrono::milliseconds timeout) {
    const auto by = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > by) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(5ms);
    }
    return status;
}

// A capturing process forks a child that ends as VX_CAPTURE_FORK says while the process writes on.
TEST(ConsoleCaptureEndingChild, DISABLED_ForksAChild) {
    if (setting(forkVariable) == nullptr) GTEST_SKIP();
    test::noCoreFiles();
    const std::string shape = setting(forkVariable);
    const int lines = std::atoi(setting(fillVariable));
    Client client(std::make_shared<SocketTransport>(viewerSocketPath(false)), 20ms);
    client.setOptions(captureConsole | holdUntilConnected | discoverViewers);
    client.log("Tag", 3, "start", "", 0, "");
    if (!client.waitUntilSent(30s)) std::abort();
    const pid_t child = ::fork();
    if (child == 0) {
        if (shape == "exit") std::exit(127);  // as after a failed exec
        if (shape == "exec") ::execl("/bin/true", "true", nullptr);
        if (shape == "crash") {
            std::this_thread::sleep_for(2ms);  // while the parent writes
            std::abort();
        }
        ::_exit(1);
    }
    std::optional<int> status;
    if (shape == "exit") status = reap(child, 10s);  // the parent's lines come after the child's exit
    for (int i = 0; i < lines; ++i) std::printf("after %d\n", i);
    std::fflush(stdout);
    if (!status) status = reap(child, 10s);
    client.setOptions(holdUntilConnected | discoverViewers);
    if (!client.waitUntilSent(60s)) std::abort();
    std::fprintf(stderr, "child status %d\n", *status);
}

using ConsoleCaptureFork = ViewerFixture;

// Nothing the capture, the client or the crash handlers set up acts in a forked child: one that exits,
// crashes or execs leaves the parent's capture running, every line of the parent arriving once, whole,
// at the original stdout and at the viewer.
TEST_F(ConsoleCaptureFork, AForkedChildLeavesTheParentsCaptureAlone) {
    struct Case {
        std::string shape;
        int lines;
        std::string childStatus;  // as the parent saw it
    };
    const Case cases[] = {
        {"exit", 100, "child status " + std::to_string(127 << 8)},
        {"crash", 20'000, "child status " + std::to_string(SIGABRT)},
        {"exec", 100, "child status 0"},
    };
    for (const Case& c : cases) {
        auto viewer = startViewer();
        int messages = 0;
        bool inOrder = true;
        std::thread reader([&] {
            while (messages < c.lines) {
                const auto line = withoutTime(viewer->readLine(30s));
                if (!line) return;
                const auto at = line->find("] info stdout: after ");
                if (at == std::string::npos) continue;
                if (line->substr(at + 21) != std::to_string(messages)) inOrder = false;
                ++messages;
            }
        });
        // A forked child of a process with threads cannot reach what those threads hold: a leak check
        // at its exit would report all of it, and change its status.
        const char* asan = std::getenv("ASAN_OPTIONS");
        test::ChildProcess child({"/proc/self/exe", "--gtest_also_run_disabled_tests",
                                  "--gtest_filter=ConsoleCaptureEndingChild.DISABLED_ForksAChild"},
                                 {entry(forkVariable, c.shape), entry(fillVariable, std::to_string(c.lines)),
                                  entry("XDG_RUNTIME_DIR", runtimeDir()),
                                  entry("ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":detect_leaks=0")},
                                 test::ChildProcess::StandardError::withStandardOutput);
        int shown = 0;
        bool shownInOrder = true;
        std::string childStatus;
        while (auto line = child.readLine(60s)) {
            // Slower than the process writes, so that its capture's pipe holds lines when the child crashes.
            if (shown % 100 == 99) std::this_thread::sleep_for(1ms);
            if (line->starts_with("child status")) childStatus = *line;
            if (line->find("after ") == std::string::npos) continue;
            if (*line != "after " + std::to_string(shown)) shownInOrder = false;
            ++shown;
        }
        const auto status = child.wait(30s);
        reader.join();
        ASSERT_TRUE(status.has_value()) << c.shape;
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << c.shape << ": " << *status;
        EXPECT_EQ(childStatus, c.childStatus) << c.shape;
        EXPECT_EQ(shown, c.lines) << c.shape;
        EXPECT_TRUE(shownInOrder) << c.shape;
        EXPECT_EQ(messages, c.lines) << c.shape;
        EXPECT_TRUE(inOrder) << c.shape;
    }
}

}  // namespace
}  // namespace vx::remote_log_viewer::testing
