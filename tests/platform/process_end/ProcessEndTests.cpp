/*
 * Tests how a process ends: which descriptors a forked child closes, how descriptors are moved off
 * 0 to 2, how the crash path's write behaves on full, abandoned and slow pipes, and that every
 * fatal ending runs the registered last actions and keeps its signal. Most checks run in a child,
 * either forked through inForkedChild or re-executed from /proc/self/exe with a gtest filter that
 * selects a DISABLED_ helper test. An environment variable tells the helper what to do, and
 * without it the helper skips. Results come back as exit-status bits, an answer file or stdout
 * lines.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "process_end/AlternateSignalStack.hpp"
#include "process_end/LastActions.hpp"
#include "process_end/OwningProcess.hpp"
#include "support/xvfb/ChildProcess.hpp"

namespace vx::process_end {
namespace {

using namespace std::chrono_literals;

// Forks; the child runs `body` and ends with its result as exit status. The child's status.
template <class Body>
int inForkedChild(Body body) {
    // The child's result becomes its exit status through _exit, so the copied process runs none of
    // the parent's atexit handlers or gtest teardown.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(body());
    int status = -1;
    ::waitpid(child, &status, 0);
    return status;
}

bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(OwningProcess, AForkedChildIsAnotherProcessAndClosesWhatItWasGiven) {
    const OwningProcess here;
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    // Only the read end is registered, so the write end serves as the control that must stay open
    // in the child.
    ASSERT_TRUE(closeInForkedChildren(ends[0]));
    // Each failed expectation sets its own bit, so exit status 0 means all held; for example 12
    // would mean the registered end stayed open and the other was closed. Bit 16 checks that a
    // grandchild also sees the parent's OwningProcess as not current.
    const int status = inForkedChild([&] {
        const OwningProcess childs;
        // The parent's is no longer current, one made here is; the registered end is closed, the other not.
        return (here.isCurrent() ? 1 : 0) | (childs.isCurrent() ? 0 : 2) | (isOpen(ends[0]) ? 4 : 0) |
               (isOpen(ends[1]) ? 0 : 8) | (inForkedChild([&] { return here.isCurrent() ? 1 : 0; }) == 0 ? 0 : 16);
    });
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(here.isCurrent());
    EXPECT_TRUE(isOpen(ends[0]));
    // Once forgotten, the read end is no longer registered, and the child reports whether it still
    // sees it open.
    forgetInForkedChildren(ends[0]);
    EXPECT_TRUE(WIFEXITED(inForkedChild([&] { return isOpen(ends[0]) ? 0 : 1; })));
    ::close(ends[0]);
    ::close(ends[1]);
}

TEST(AboveStandardStreams, NeverLeavesADescriptorOnZeroToTwo) {
    const int status = inForkedChild([] {
        ::close(STDIN_FILENO);
        ::close(STDOUT_FILENO);
        ::close(STDERR_FILENO);
        int ends[2];
        // With 0 to 2 closed, pipe2 takes the lowest free numbers, so ends[0] must land on 0;
        // anything higher means the setup failed. Return codes 1 to 4 name the step that went
        // wrong.
        if (::pipe2(ends, O_CLOEXEC) != 0 || ends[0] > 2) return 1;
        const int read = aboveStandardStreams(ends[0]), write = aboveStandardStreams(ends[1]);
        // 0 and 1 must be closed afterwards, so the descriptors were moved, not only duplicated.
        if (read <= 2 || write <= 2 || isOpen(0) || isOpen(1)) return 2;
        // The moved descriptor must keep close-on-exec.
        if (::fcntl(read, F_GETFD) != FD_CLOEXEC) return 3;
        // -1 passes through unchanged, and a descriptor already above 2 comes back as is.
        return aboveStandardStreams(-1) == -1 && aboveStandardStreams(read) == read ? 0 : 4;
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A program started with descriptors 0 to 2 closed finds /dev/null there as main begins: no descriptor
// that any thread opens later can take their places, where what the program and its logging write to
// stdout and stderr, or read from stdin, would reach it.
TEST(StandardStreamsChild, DISABLED_TellsWhatZeroToTwoAre) {
    // Without the variable this helper skips, so an ordinary run with disabled tests does nothing
    // here.
    const char* answer = std::getenv("VX_PROCESS_END_ANSWER");
    if (answer == nullptr) GTEST_SKIP();
    std::string found;
    struct stat null {};
    ::stat("/dev/null", &null);
    for (int fd = 0; fd <= 2; ++fd) {
        struct stat st {};
        // A descriptor counts as /dev/null when it is a character device with the same device
        // number.
        const bool isNull = ::fstat(fd, &st) == 0 && st.st_rdev == null.st_rdev && S_ISCHR(st.st_mode);
        const int mode = ::fcntl(fd, F_GETFL) & O_ACCMODE;
        // 0 must be open read-only and 1 and 2 write-only, giving "null null null " when all three
        // hold.
        found += isNull && mode == (fd == 0 ? O_RDONLY : O_WRONLY) ? "null " : "other ";
    }
    // The answer goes to a file because this process's stdout may itself be /dev/null.
    const int out = ::open(answer, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    [[maybe_unused]] const auto written = ::write(out, found.data(), found.size());
    ::close(out);
}

TEST(StandardStreams, ClosedAtTheStartTheyAreHeldByDevNull) {
    // The pid in the name keeps concurrent runs of the suite apart.
    const std::string answer = ::testing::TempDir() + "/standard-streams-" + std::to_string(::getpid());
    const std::string variable = "VX_PROCESS_END_ANSWER=" + answer;
    // The image is built before the fork, so the child does only the three closes and the exec.
    const test::ExecImage image({"/proc/self/exe", "--gtest_also_run_disabled_tests",
                                 "--gtest_filter=StandardStreamsChild.DISABLED_TellsWhatZeroToTwoAre"},
                                {variable});
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(STDIN_FILENO);
        ::close(STDOUT_FILENO);
        ::close(STDERR_FILENO);
        image.execInChild();
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::string found(64, '\0');
    const int in = ::open(answer.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(in, 0);
    // A failed read gives -1, which is clamped to 0 and leaves an empty string instead of a huge
    // size.
    found.resize(static_cast<std::size_t>(std::max<ssize_t>(::read(in, found.data(), found.size()), 0)));
    ::close(in);
    ::unlink(answer.c_str());
    EXPECT_EQ(found, "null null null ");
}

// A pipe whose ends close with it; an end set to -1 is skipped, so a test that closes an end
// itself stores -1 there.
struct Pipe {
    Pipe() { EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0); }
    ~Pipe() {
        for (const int fd : ends) {
            if (fd >= 0) ::close(fd);
        }
    }
    // Fills the pipe; how many bytes it took.
    std::size_t fill() const {
        ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
        const std::string chunk(4096, 'f');
        std::size_t filled = 0;
        // With O_NONBLOCK the write fails once the pipe is full instead of blocking, which ends
        // the loop; the flags are then set back to blocking.
        for (ssize_t n; (n = ::write(ends[1], chunk.data(), chunk.size())) > 0;) filled += static_cast<std::size_t>(n);
        ::fcntl(ends[1], F_SETFL, 0);
        return filled;
    }
    int ends[2] = {-1, -1};
};

// The crash path's write: to a pipe nobody reads it gives up without blocking and leaves the pipe's
// shared flags alone; to one whose reader has gone it neither blocks nor dies of SIGPIPE; to a slow
// reader everything arrives.
TEST(WriteOnTheWayOut, NeverBlocksNeverRaisesSigpipeAndKeepsUpWithASlowReader) {
    {
        Pipe full;
        full.fill();
        noteProgress();
        const auto start = std::chrono::steady_clock::now();
        // Nothing ever reads this pipe, so the write can make no progress; it must report false,
        // and only after waiting at least patience less 100 ms.
        EXPECT_FALSE(writeOnTheWayOut(full.ends[1], "last words\n", 11));
        EXPECT_GE(std::chrono::steady_clock::now() - start, patience - 100ms);
        // O_NONBLOCK is a file status flag shared by every descriptor on the pipe, so the write
        // must leave it cleared as fill left it.
        EXPECT_EQ(::fcntl(full.ends[1], F_GETFL) & O_NONBLOCK, 0);
    }
    {
        Pipe gone;
        ::close(gone.ends[0]);
        gone.ends[0] = -1;
        // In the child SIGPIPE has its default action, so a write that raised it would kill the
        // child, showing as signalled instead of exit 0; exit 1 means the write claimed success.
        const int status = inForkedChild([&] {
            ::signal(SIGPIPE, SIG_DFL);
            noteProgress();
            return writeOnTheWayOut(gone.ends[1], "x", 1) ? 1 : 0;
        });
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    {
        Pipe slow;
        // The pipe starts full and the reader pauses 1 ms per read, so the writer must keep
        // waiting; all filled bytes plus the 200000 new ones must arrive, the new ones last.
        const std::size_t filled = slow.fill();
        const std::string words(200'000, 'w');
        std::string got;
        std::thread reader([&] {
            char buffer[8192];
            for (ssize_t n; (n = ::read(slow.ends[0], buffer, sizeof buffer)) > 0;) {
                got.append(buffer, static_cast<std::size_t>(n));
                std::this_thread::sleep_for(1ms);
            }
        });
        noteProgress();
        EXPECT_TRUE(writeOnTheWayOut(slow.ends[1], words.data(), words.size()));
        ::close(slow.ends[1]);
        // Closing the write end gives the reader EOF, which lets the join return.
        slow.ends[1] = -1;
        reader.join();
        EXPECT_EQ(got.size(), filled + words.size());
        EXPECT_TRUE(got.ends_with(words));
    }
}

// ---- every ending, in a child of its own --------------------------------------------------------

constexpr const char* childVariable = "VX_PROCESS_END_CHILD";

void sayOnStdout() noexcept {
    constexpr char text[] = "last action\n";
    [[maybe_unused]] const auto written = ::write(STDOUT_FILENO, text, sizeof text - 1);
}

// volatile and never cleared, so the compiler cannot prove the recursion ends and recurse runs
// until the stack overflows.
volatile bool deeper = true;

[[gnu::noinline]] int recurse(int depth) {
    // A 1024-byte volatile frame in a function that is never inlined makes each level take real
    // stack, so overflow comes after a bounded depth.
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    return deeper ? recurse(depth + 1) + frame[0] : 0;
}

// Carries out the ending named in VX_PROCESS_END_CHILD; without the variable it skips.
TEST(ProcessEndChild, DISABLED_Ends) {
    const char* how = std::getenv(childVariable);
    if (how == nullptr) GTEST_SKIP();
    test::noCoreFiles();
    const std::string ending = how;
    if (ending == "own SIGTERM handler") {
        ::signal(SIGTERM, [](int) {
            constexpr char text[] = "own handler\n";
            [[maybe_unused]] const auto written = ::write(STDOUT_FILENO, text, sizeof text - 1);
            ::_exit(7);
        });
    }
    if (ending == "ignored SIGHUP") ::signal(SIGHUP, SIG_IGN);
    if (ending == "ignored SIGPIPE") ::signal(SIGPIPE, SIG_IGN);
    addLastAction(sayOnStdout);
    if (ending == "abort") std::abort();
    if (ending == "terminate") std::terminate();
    if (ending == "overflow on a thread") {
        // The overflowing thread calls useAlternateSignalStack before recursing.
        std::thread([] {
            useAlternateSignalStack();
            recurse(0);
        }).join();
    }
    if (ending == "overflow on the main thread") recurse(0);
    if (ending == "own SIGTERM handler") ::raise(SIGTERM);
    // Raising an ignored signal does nothing, so the child reaches exit 5, which runs no last
    // action.
    if (ending == "ignored SIGHUP" || ending == "ignored SIGPIPE") {
        ::raise(ending == "ignored SIGHUP" ? SIGHUP : SIGPIPE);
        std::exit(5);
    }
    // Every other ending is a signal name, and the matching signal is raised.
    for (const int signo : test::signalsThatEndAProcess()) {
        if (ending == test::signalName(signo)) ::raise(signo);
    }
}

// Each way a process ends by a signal runs the last actions once and then ends by that signal; one the
// program handles itself goes to its handler alone, one it ignores stays ignored.
TEST(LastActions, EveryEndingRunsThemAndKeepsItsSignal) {
    // signal 0 means the child is expected to exit with exitCode instead of being killed.
    struct Case {
        std::string ending;
        int signal;          // the status: ended by this signal, or
        int exitCode;        // exited with this code
        std::string output;  // what the child printed
    };
    std::vector<Case> cases = {
        {"abort", SIGABRT, 0, "last action\n"},
        {"terminate", SIGABRT, 0, "last action\n"},
        {"overflow on a thread", SIGSEGV, 0, "last action\n"},
        {"overflow on the main thread", SIGSEGV, 0, "last action\n"},
        {"own SIGTERM handler", 0, 7, "own handler\n"},
        {"ignored SIGHUP", 0, 5, ""},
        {"ignored SIGPIPE", 0, 5, ""},
    };
    // Each signal that ends a process must run the last action once and then end the child by that
    // same signal.
    for (const int signo : test::signalsThatEndAProcess()) cases.push_back({test::signalName(signo), signo, 0, "last action\n"});
    for (const Case& c : cases) {
        std::vector<std::string> env = test::ownFatalSignals();
        std::string chosen = childVariable;
        chosen += "=";
        chosen += c.ending;
        // The chosen ending is added to the environment from ownFatalSignals.
        env.push_back(chosen);
        test::ChildProcess child({"/proc/self/exe", "--gtest_also_run_disabled_tests",
                                  "--gtest_filter=ProcessEndChild.DISABLED_Ends", "--gtest_brief=1"},
                                 env);
        std::string output;
        // Reads until readLine gives nothing or 20 s pass, keeping only the two marker lines so
        // gtest's own output does not count.
        while (auto line = child.readLine(20s)) {
            if (*line == "last action" || *line == "own handler") output += *line + "\n";
        }
        const auto status = child.wait(20s);
        ASSERT_TRUE(status.has_value()) << c.ending;
        // Endings with a signal are checked as killed by it, the rest as exited with their code.
        if (c.signal != 0) {
            EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == c.signal) << c.ending << ": " << *status;
        } else {
            EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == c.exitCode) << c.ending << ": " << *status;
        }
        EXPECT_EQ(output, c.output) << c.ending;
    }
}

}  // namespace
}  // namespace vx::process_end
