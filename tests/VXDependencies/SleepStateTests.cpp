#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <stdlib.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "VXDependencies/Dep+SleepState.hpp"
#include "combine/Sink.hpp"
#include "dispatch/DispatchTime.hpp"
#include "dispatch/RunLoop.hpp"
#include "dispatch/Runtime.hpp"
#include "session/SessionEvents.hpp"
#include "support/files/TemporaryFolder.hpp"
#include "support/xvfb/ChildProcess.hpp"

namespace vx {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// The session's center in this process must never reach a real system bus: its watcher finds none.
void keepTheSessionOffTheSystemBus() {
    static const bool set = [] {
        setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/vx-sleep-state-tests", 1);
        return true;
    }();
    (void)set;
}

// What a subscriber of a Driver saw: each value, whether it came on the main thread, and the end.
struct Seen {
    std::mutex mutex;
    std::vector<SleepState> values;
    bool allOnMain = true;
    bool finished = false;
    std::optional<combine::AnyCancellable> subscription;

    explicit Seen(const Driver<SleepState>& driver) {
        subscription = combine::sinkTo(
            driver, [this](auto) { std::lock_guard lock(mutex); finished = true; },
            [this](SleepState state) {
                std::lock_guard lock(mutex);
                values.push_back(state);
                allOnMain = allOnMain && dispatch::isMainThread();
            });
    }
    std::vector<SleepState> snapshot() {
        std::lock_guard lock(mutex);
        return values;
    }
    // Runs the main loop until `count` values have arrived (at most a few seconds).
    std::vector<SleepState> waitFor(std::size_t count) {
        const auto limit = std::chrono::steady_clock::now() + 5s;
        while (snapshot().size() < count && std::chrono::steady_clock::now() < limit) {
            dispatch::RunLoop::main()->runOnce(dispatch::DispatchTime::now() + dispatch::DispatchTimeInterval::milliseconds(5));
        }
        return snapshot();
    }
};

void post(std::string_view name) { session::notificationCenter()->post(std::string(name)); }

constexpr auto awake = SleepState::awake;
constexpr auto asleep = SleepState::asleep;

TEST(SleepState, LiveDriverFollowsTheSessionsNotificationsOnTheMainThread) {
    keepTheSessionOffTheSystemBus();
    auto driver = SleepStateProvider::liveValue().driver();
    Seen first(driver);
    EXPECT_EQ(first.waitFor(1), (std::vector{awake})) << "awake at once";
    post(session::willSleepNotification);
    EXPECT_EQ(first.waitFor(2), (std::vector{awake, asleep}));
    std::thread([] { post(session::didWakeNotification); }).join();
    EXPECT_EQ(first.waitFor(3), (std::vector{awake, asleep, awake}));
    std::thread([] { post(session::willSleepNotification); }).join();
    EXPECT_EQ(first.waitFor(4), (std::vector{awake, asleep, awake, asleep}));

    Seen late(driver);
    EXPECT_EQ(late.waitFor(1), (std::vector{asleep})) << "a late subscriber first gets the latest state";
    post(session::didWakeNotification);
    EXPECT_EQ(late.waitFor(2), (std::vector{asleep, awake}));
    EXPECT_TRUE(first.allOnMain && late.allOnMain);
    EXPECT_FALSE(first.finished);
}

TEST(SleepState, EachDriverCallIsIndependent) {
    keepTheSessionOffTheSystemBus();
    const auto provider = SleepStateProvider::liveValue();
    auto a = provider.driver();
    Seen seenA(a);
    post(session::willSleepNotification);
    EXPECT_EQ(seenA.waitFor(2), (std::vector{awake, asleep}));
    Seen seenB(provider.driver());
    EXPECT_EQ(seenB.waitFor(1), (std::vector{awake})) << "a new driver starts from awake";
    post(session::didWakeNotification);
    EXPECT_EQ(seenA.waitFor(3), (std::vector{awake, asleep, awake}));
    EXPECT_EQ(seenB.waitFor(2), (std::vector{awake, awake}));
}

TEST(SleepState, TestDriverSendsAwakeAndFinishes) {
    for (const auto& provider : {SleepStateProvider::testValue(), sleepState()}) {
        Seen seen(provider.driver());
        EXPECT_EQ(seen.waitFor(1), (std::vector{awake}));
        EXPECT_TRUE(seen.finished);
    }
}

// End to end: a private bus daemon stands in for the system bus, a fake logind emits on it, and the
// sleep-state tool (its own process, as the watcher connects once per process) prints what its driver
// sends, with its stderr on the same pipe.
class SleepStateOnABus : public ::testing::Test {
protected:
    void SetUp() override { signal(SIGPIPE, SIG_IGN); }

    // Starts the bus daemon; false when it did not give its address.
    void startBus() {
        daemon_.emplace(std::vector<std::string>{VX_DBUS_DAEMON, "--session", "--nofork", "--print-address",
                                                 "--address=unix:path=" + (folder_ / "bus").string()});
        auto address = daemon_->readLine(10s);
        ASSERT_TRUE(address) << "the bus daemon gave no address";
        env_ = {"DBUS_SYSTEM_BUS_ADDRESS=" + *address};
        logind_.emplace(std::vector<std::string>{VX_FAKE_LOGIND}, env_, test::ChildProcess::StandardError::inherited,
                        test::ChildProcess::StandardInput::pipe);
        ASSERT_EQ(logind_->readLine(10s), "ready");
    }
    void startTool(std::vector<std::string> env) {
        tool_.emplace(std::vector<std::string>{VX_SLEEP_STATE_TOOL}, std::move(env),
                      test::ChildProcess::StandardError::withStandardOutput);
    }
    void command(const std::string& line) {
        ASSERT_TRUE(logind_->writeLine(line));
        ASSERT_EQ(logind_->readLine(10s), "ok") << line;
    }
    // The tool's lines until none comes for `quiet`.
    Lines linesUntilQuiet(std::chrono::milliseconds quiet) {
        Lines lines;
        while (auto line = tool_->readLine(quiet)) lines.push_back(*line);
        return lines;
    }
    // Emits "did wake" from the owner until the tool's watcher passes one on (its match is then in place).
    void waitUntilWatching() {
        const auto limit = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < limit) {
            command("emit 0 false");
            if (auto line = tool_->readLine(100ms)) {
                ASSERT_EQ(*line, "awake");
                return;
            }
        }
        FAIL() << "the watcher never passed a signal on";
    }
    // Threads of the tool named as the watcher's.
    int watcherThreads() {
        int count = 0;
        std::error_code error;
        for (const auto& task : std::filesystem::directory_iterator(
                 "/proc/" + std::to_string(tool_->pid()) + "/task", error)) {
            std::ifstream comm(task.path() / "comm");
            std::string name;
            std::getline(comm, name);
            count += name == "vx.logind";
        }
        return count;
    }

    test::TemporaryFolder folder_;
    std::vector<std::string> env_;
    std::optional<test::ChildProcess> daemon_;
    std::optional<test::ChildProcess> logind_;
    std::optional<test::ChildProcess> tool_;
};

// --help prints the usage and ends well; anything else on the command line is a usage error.
TEST(SleepStateTool, HelpIsNoUsageError) {
    struct Case {
        const char* arguments;
        int status;
        bool printsUsage;
    };
    for (const Case& c : {Case{"--help", 0, true}, Case{"-h", 0, true}, Case{"--bogus", 64, false}}) {
        SCOPED_TRACE(c.arguments);
        const std::string command = std::string(VX_SLEEP_STATE_TOOL) + " " + c.arguments + " 2>/dev/null";
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string output;
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
        const int status = ::pclose(pipe);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.status);
        EXPECT_EQ(output.rfind("usage: sleep-state", 0) == 0, c.printsUsage) << output;
    }
}

TEST_F(SleepStateOnABus, NothingOnTheBusLeavesItAwake) {
    startBus();
    startTool(env_);
    EXPECT_EQ(tool_->readLine(10s), "awake");
    EXPECT_EQ(linesUntilQuiet(300ms), Lines{});
}

// After the tool's watcher is in place (one "awake" from a did-wake), what the bus carries and what the
// driver sends next. Each row's last did-wake from the owner shows that what came before was not taken.
TEST_F(SleepStateOnABus, TakesOnlyTheOwnersPrepareForSleep) {
    struct Row {
        const char* name;
        Lines commands;
        Lines values;
    };
    const std::vector<Row> rows{
        {"true, then false, from the owner", {"emit 0 true", "emit 0 false"}, {"asleep", "awake"}},
        {"true from a connection that does not own the name", {"emit 1 true", "emit 0 false"}, {"awake"}},
        {"another path", {"emit 0 true /org/freedesktop/login2", "emit 0 false"}, {"awake"}},
        {"another interface",
         {"emit 0 true /org/freedesktop/login1 org.freedesktop.login1.Session", "emit 0 false"},
         {"awake"}},
        {"the argument \"s\"", {"emit-string 0", "emit 0 false"}, {"awake"}},
        {"true addressed to the watcher by another connection", {"emit-direct 1 true", "emit 0 false"}, {"awake"}},
        {"the owner leaves; a new owner emits true", {"release 0", "own 1", "emit 1 true"}, {"asleep"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        tool_.reset();
        logind_.reset();
        daemon_.reset();
        startBus();
        command("own 0");
        startTool(env_);
        ASSERT_EQ(tool_->readLine(10s), "awake");
        waitUntilWatching();
        for (const auto& c : row.commands) command(c);
        EXPECT_EQ(linesUntilQuiet(300ms), row.values);
    }
}

TEST_F(SleepStateOnABus, ABusThatGoesAwayIsReportedOnceAndNotRetried) {
    startBus();
    command("own 0");
    startTool(env_);
    ASSERT_EQ(tool_->readLine(10s), "awake");
    waitUntilWatching();
    EXPECT_EQ(watcherThreads(), 1);
    daemon_->signal(SIGKILL);
    const auto report = tool_->readLine(3s);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->rfind("vx: the system bus went away", 0), 0u) << *report;
    EXPECT_EQ(linesUntilQuiet(3s), Lines{}) << "no second line";
    EXPECT_EQ(watcherThreads(), 0) << "the watcher ended";
}

TEST_F(SleepStateOnABus, AMissingBusIsReportedOnceAndLeavesItAwake) {
    startTool({"DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + (folder_ / "missing").string()});
    Lines lines = linesUntilQuiet(3s);
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
    const bool awakeFirst = lines[0] == "awake";
    EXPECT_EQ(lines[awakeFirst ? 0 : 1], "awake");
    EXPECT_EQ(lines[awakeFirst ? 1 : 0].rfind("vx: no system bus", 0), 0u) << ::testing::PrintToString(lines);
}

}  // namespace
}  // namespace vx
