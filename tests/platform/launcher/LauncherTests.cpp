/*
 * Tests the launcher that live() returns: stub programs started through it report each run's
 * arguments, open descriptors, session and signal masks, and the tests compare these reports with
 * what was passed and with this process's state. Other cases check the error for a missing
 * program, the refusal of an argument with a NUL byte, and the reaping of ended children without
 * leftover process descriptors. RecordingLauncher is checked to keep its calls in order and start
 * nothing.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "launcher/Launcher.hpp"
#include "support/launch_stub/StubPrograms.hpp"

namespace vx::launcher {
namespace {

using namespace std::chrono_literals;
using test::StubPrograms;

// Texts a shell would split, quote, substitute or chain; each must arrive as it stands.
std::vector<std::string> awkwardArguments(const std::filesystem::path& scratch) {
    const std::string dir = scratch.string();
    return {
        "https://example.com/a b  c",
        "https://example.com/?q=\"double\"&r='single'",
        "https://example.com/$(touch " + dir + "/dollar)",
        "https://example.com/`touch " + dir + "/backquote`",
        "https://example.com/;touch " + dir + "/semicolon",
        "https://example.com/|touch " + dir + "/pipe",
        "https://example.com/&&touch " + dir + "/and",
        "https://example.com/Grüße/日本語/Ελληνικά",
        "https://example.com/-rf",
        "-rf",
        "--help",
        "https://example.com/*",
        "",
    };
}

// Waits until `done` holds or `limit` has passed; says whether it held.
// The process descriptors (pidfds) this process holds.
std::size_t childDescriptors() {
    std::size_t count = 0;
    std::error_code error;
    // With the error_code overloads, a directory that cannot be read gives zero, and a link that
    // cannot be read gives an empty target that is not counted.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        count += std::filesystem::read_symlink(entry.path(), error).string().find("pidfd") != std::string::npos;
    }
    return count;
}

template <class Done>
bool eventually(Done done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // done is checked before the deadline, so a condition that already holds returns true even
    // with a zero limit; otherwise it polls every 5 ms.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

TEST(Launcher, EachArgumentArrivesWholeAndUnchanged) {
    StubPrograms stubs({"vx-target"});
    const auto arguments = awkwardArguments(stubs.scratch());
    // Each argument is launched alone, and then all thirteen together in one launch.
    for (const auto& argument : arguments) live()->launch("vx-target", {argument});
    live()->launch("vx-target", arguments);

    // Runs can arrive in any order, so the count, not the order, is waited for.
    const auto runs = stubs.waitForRuns(arguments.size() + 1);
    ASSERT_EQ(runs.size(), arguments.size() + 1);
    std::vector<std::string> singles;
    int whole = 0;
    for (const auto& run : runs) {
        // Only the launch with all thirteen arguments has more than one, so a single argument
        // marks a run from the loop.
        if (run.arguments.size() == 1) {
            singles.push_back(run.arguments.front());
        } else {
            EXPECT_EQ(run.arguments, arguments);
            ++whole;
        }
    }
    EXPECT_EQ(whole, 1);
    auto expected = arguments;
    // Both lists are sorted because the single runs finish in any order.
    std::sort(expected.begin(), expected.end());
    std::sort(singles.begin(), singles.end());
    EXPECT_EQ(singles, expected);
    // The shell-like arguments would each create a file in scratch, for example "dollar" through
    // $(touch …), if any part of them were run.
    EXPECT_TRUE(std::filesystem::is_empty(stubs.scratch())) << "a shell ran part of an argument";
}

TEST(Launcher, ProgramGetsNoDescriptorOfOursAndAFreshSession) {
    StubPrograms stubs({"vx-target"});
    int pipeFds[2];
    int socketFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, socketFds), 0);
    // An ignored and a blocked signal of ours must not carry over.
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGUSR1, &ignore, &previous);
    sigset_t blocked;
    sigset_t previousMask;
    ::sigemptyset(&blocked);
    ::sigaddset(&blocked, SIGUSR2);
    ::pthread_sigmask(SIG_BLOCK, &blocked, &previousMask);

    live()->launch("vx-target", {});
    const auto runs = stubs.waitForRuns(1);

    ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    ::sigaction(SIGUSR1, &previous, nullptr);
    for (const int fd : {pipeFds[0], pipeFds[1], socketFds[0], socketFds[1]}) ::close(fd);

    ASSERT_EQ(runs.size(), 1u);
    const auto& run = runs.front();
    std::vector<int> descriptors;
    for (const auto& [fd, target] : run.descriptors) descriptors.push_back(fd);
    // Only 0, 1 and 2 may be open in the child, so neither end of the pipe nor of the socket pair
    // is inherited.
    EXPECT_EQ(descriptors, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(run.descriptors.at(0), "/dev/null");
    // A session id equal to the child's pid means the child leads a session of its own.
    EXPECT_EQ(run.sessionId, run.pid);
    // Sixteen hex zeros mean that no signal is blocked, so the SIGUSR2 blocked in this thread did
    // not carry over.
    EXPECT_EQ(run.blockedSignals, "0000000000000000");
    // glibc's posix_spawn leaves its two internal signals (32 and 33) ignored in the child; no
    // program of ours or a desktop's uses them.
    const auto ignored = std::stoull(run.ignoredSignals, nullptr, 16);
    // In the hex mask, signal n is bit n − 1, so signals 32 and 33 are bits 31 and 32. Every other
    // bit, including SIGUSR1's, must be clear.
    EXPECT_EQ(ignored & ~((1ULL << 31) | (1ULL << 32)), 0u) << run.ignoredSignals;
}

TEST(Launcher, MissingProgramIsAnErrorNamingIt) {
    // The pid suffix gives a name no program on the search path is expected to have.
    const std::string name = "vx-no-such-program-" + std::to_string(::getpid());
    try {
        live()->launch(name, {"x"});
        FAIL() << "launched a missing program";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
        EXPECT_NE(std::string(error.what()).find(name), std::string::npos) << error.what();
    }
}

TEST(Launcher, ArgumentWithNulByteIsRefused) {
    // The three bytes "a", NUL, "b" cannot pass whole through a NUL-terminated argv, so the launch
    // must throw rather than run with "a".
    EXPECT_THROW(live()->launch("true", {std::string("a\0b", 3)}), std::system_error);
}

TEST(Launcher, EndedProgramsAreReapedAndLeaveNoDescriptor) {
    // The first launch starts the runtime's watcher, whose descriptors stay.
    live()->launch("true", {});
    ASSERT_TRUE(test::waitUntilNoChildren());
    // The watcher closes a child's descriptor just after reaping it.
    ASSERT_TRUE(eventually([] { return childDescriptors() == 0; }, 5s));
    // The snapshot is taken after the watcher's own descriptors exist and every earlier child's
    // pidfd is closed, so only leaks from the loop below can change it.
    const auto before = test::openDescriptors();

    for (int i = 0; i < 200; ++i) live()->launch("true", {});

    EXPECT_TRUE(test::waitUntilNoChildren()) << test::zombieChildren().size() << " children left unreaped";
    EXPECT_TRUE(eventually([&] { return test::openDescriptors() == before; }, 5s))
        << test::openDescriptors().size() << " descriptors open, " << before.size() << " before";
}

TEST(RecordingLauncher, RecordsInOrderAndStartsNothing) {
    StubPrograms stubs({"vx-target"});
    RecordingLauncher recorder;
    recorder.launch("vx-target", {"a", "b c"});
    recorder.launch("other", {});
    EXPECT_EQ(recorder.launches(), (std::vector<RecordingLauncher::Launch>{{"vx-target", {"a", "b c"}}, {"other", {}}}));
    // With a 50 ms limit, an empty result means no vx-target run was reported, so recording
    // started nothing.
    EXPECT_TRUE(stubs.waitForRuns(1, 50ms).empty());
}

}  // namespace
}  // namespace vx::launcher
