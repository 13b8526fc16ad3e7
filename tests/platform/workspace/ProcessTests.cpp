/*
 * Tests of Process lookup on Linux: impossible pids find nothing, and the test's own process is
 * found with its start time and a descriptor. The start time is read correctly even when the
 * process name holds parentheses and spaces. A killed but unreaped child is reported terminated,
 * and told exactly once among many watchers; waiting blocks until the process ends; and a start
 * time that does not match means another process under a reused pid. SleepingChild forks a child
 * that reports ready through a pipe and then pauses until killed; its destructor kills and reaps,
 * so no child outlives its test.
 */
#include "workspace/Process.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <fstream>
#include <thread>
#include <vector>

namespace vx::desktop {
namespace {

using namespace std::chrono_literals;

// A child that sleeps until killed; the test reaps it when it is done with it.
class SleepingChild {
public:
    // The parent blocks on the pipe until the child has run and set its name, so tests never look
    // up a half-started child.
    explicit SleepingChild(const char* name = nullptr) {
        int ready[2];
        if (pipe(ready) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            if (name != nullptr) prctl(PR_SET_NAME, name, 0, 0, 0);
            const char byte = 1;
            [[maybe_unused]] const auto written = write(ready[1], &byte, 1);
            // The child never returns into the test code; it sleeps until a signal kills it.
            for (;;) pause();
        }
        close(ready[1]);
        char byte = 0;
        [[maybe_unused]] const auto got = read(ready[0], &byte, 1);
        close(ready[0]);
    }
    // Kill and reap are both skipped once reaped, so a pid the kernel may have reused is never
    // signalled.
    ~SleepingChild() {
        kill();
        reap();
    }
    pid_t pid() const { return pid_; }
    void kill() {
        if (!reaped_) ::kill(pid_, SIGKILL);
    }
    void reap() {
        if (!reaped_) waitpid(pid_, nullptr, 0);
        reaped_ = true;
    }

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
};

// The kernel's largest pid; pidMax() + 1 is a pid no process can have.
pid_t pidMax() {
    std::ifstream in("/proc/sys/kernel/pid_max");
    long value = 4194304;
    in >> value;
    return static_cast<pid_t>(value);
}

TEST(Process, NoProcessForImpossiblePids) {
    for (const pid_t pid : {0, -1, -42, INT_MIN, pidMax() + 1, INT_MAX}) {
        EXPECT_EQ(Process::lookup(pid), nullptr) << pid;
        EXPECT_EQ(processStartTime(pid), std::nullopt) << pid;
    }
}

TEST(Process, LooksUpItself) {
    const auto self = Process::lookup(getpid());
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(self->processIdentifier(), getpid());
    EXPECT_EQ(self->startTime(), processStartTime(getpid()));
    EXPECT_GE(self->fileDescriptor(), 0);
    EXPECT_FALSE(self->isTerminated());
    // The process is still running, so the timed wait returns false and there is no termination to
    // take.
    EXPECT_FALSE(self->waitForTermination(10ms));
    EXPECT_FALSE(self->takeTermination());
    EXPECT_EQ(self->runningApplication(), (RunningApplication{getpid(), self->startTime(), std::nullopt}));
}

TEST(Process, StartTimeSurvivesAnAwkwardName) {
    // A name with ")" and spaces tests that the start time is found past the name in /proc's stat
    // line, which puts the name in parentheses.
    SleepingChild child("x) 1 2 (y");
    const auto self = processStartTime(getpid());
    const auto start = processStartTime(child.pid());
    ASSERT_TRUE(self && start);
    // Ticks since boot: not before the parent, not after now.
    std::ifstream uptime("/proc/uptime");
    double seconds = 0;
    uptime >> seconds;
    EXPECT_GE(*start, *self);
    // Start times are clock ticks since boot: for an uptime of 1000.5 s at 100 ticks per second,
    // the bound is 100150.
    EXPECT_LE(*start, static_cast<std::uint64_t>((seconds + 1) * static_cast<double>(sysconf(_SC_CLK_TCK))));
}

TEST(Process, KilledButUnreapedChildIsTerminatedAndToldOnce) {
    SleepingChild child;
    const auto process = Process::lookup(child.pid());
    ASSERT_NE(process, nullptr);
    EXPECT_FALSE(process->isTerminated());
    EXPECT_FALSE(process->takeTermination());

    child.kill();  // a zombie until reaped
    EXPECT_TRUE(process->waitForTermination(10s));
    EXPECT_TRUE(process->isTerminated());
    // Already terminated, so the untimed wait returns at once.
    process->waitForTermination();  // returns at once now

    // However many watchers ask, the termination is told once.
    std::atomic<int> told{0};
    std::vector<std::thread> watchers;
    for (int i = 0; i < 4; ++i) {
        watchers.emplace_back([&] {
            for (int j = 0; j < 100; ++j) told += process->takeTermination() ? 1 : 0;
        });
    }
    for (auto& t : watchers) t.join();
    // Four threads make 400 calls in all; exactly one of them takes the termination.
    EXPECT_EQ(told.load(), 1);

    // A zombie is still a process that can be looked up, already terminated.
    const auto zombie = Process::lookup(child.pid());
    ASSERT_NE(zombie, nullptr);
    EXPECT_TRUE(zombie->isTerminated());

    child.reap();
    // Once reaped, the pid is gone and lookup finds nothing, while the object looked up earlier
    // still reports terminated.
    EXPECT_EQ(Process::lookup(child.pid()), nullptr);
    EXPECT_TRUE(process->isTerminated());
}

TEST(Process, WaitReturnsWhenTheProcessEnds) {
    SleepingChild child;
    const auto process = Process::lookup(child.pid());
    ASSERT_NE(process, nullptr);
    std::atomic<int> returned{0};
    std::thread waiter([&] {
        process->waitForTermination();
        ++returned;
    });
    // Gives the waiter time to block; had it returned before the kill, returned would already be
    // 1.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(returned.load(), 0);
    child.kill();
    waiter.join();
    EXPECT_EQ(returned.load(), 1);
}

TEST(Process, ReusedPidIsAnotherProcess) {
    SleepingChild child;
    const auto start = processStartTime(child.pid());
    ASSERT_TRUE(start);
    const RunningApplication same{child.pid(), *start, std::nullopt};
    // Same pid, but a start one tick earlier: lookup treats it as another process, now gone.
    const RunningApplication earlier{child.pid(), *start - 1, std::nullopt};
    EXPECT_NE(Process::lookup(same), nullptr);
    EXPECT_EQ(Process::lookup(earlier), nullptr);
    EXPECT_NE(same, earlier);
}

}  // namespace
}  // namespace vx::desktop
