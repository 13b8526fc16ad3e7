#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "RecordingHandler.hpp"
#include "VortaLogging/LogError.hpp"
#include "VortaLogging/SentryLogHandler.hpp"
#include "crash_report/CrashReporter.hpp"
#include "process_end/LastActions.hpp"
#include "support/files/TemporaryFolder.hpp"
#include "support/concurrency/ThreadCpu.hpp"
#include "support/xvfb/ChildProcess.hpp"

// What happens to waiting records when a process returns from main. Each case runs this
// test program again as a child, with only its DISABLED_ body selected; the body queues
// records and returns, and the child's main then returns. The exit waits at most one
// second; the child times it itself and tells what its logging thread did meanwhile.

namespace vx::testing {
namespace {

constexpr const char* childVariable = "VX_LOGGING_EXIT_CHILD";

bool isChild() { return std::getenv(childVariable) != nullptr; }

void writeStdout(const std::string& line) {
    [[maybe_unused]] const auto written = ::write(STDOUT_FILENO, line.data(), line.size());
}

void spinFor(std::chrono::microseconds duration) {
    const auto until = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < until) {
    }
}

constexpr int gatedRecords = 1'000;

// When the child's exit began, and a gate that holds the logging queue at its first record until
// then; the child reports at the very end of its exit how long it waited and what the logging thread did.
struct ExitGate {
    std::mutex mutex;
    std::condition_variable changed;
    bool reached = false;  // the logging thread waits at the gate
    bool open = false;
    std::atomic<pid_t> loggingThread{0};
    std::atomic<int> delivered{0};
    std::chrono::steady_clock::time_point openedAt;
    std::uint64_t loggingBlockedBefore = 0;
};

ExitGate& exitGate() {
    static ExitGate* const gate = new ExitGate;  // used by exit handlers
    return *gate;
}

// Holds the queue at the gate, then takes 20 µs per record and says when it has had them all.
class GatedCountingHandler final : public logging::LogHandler {
public:
    using LogHandler::log;
    void log(LogLevel, const std::string&, const std::optional<Metadata>&, std::string_view, std::string_view,
             std::string_view, unsigned) const override {
        ExitGate& gate = exitGate();
        {
            std::unique_lock lock(gate.mutex);
            if (!gate.reached) {
                gate.loggingThread = ::gettid();
                gate.reached = true;
                gate.changed.notify_all();
            }
            gate.changed.wait(lock, [&] { return gate.open; });
        }
        spinFor(std::chrono::microseconds(20));
        if (++gate.delivered == gatedRecords) writeStdout("delivered all\n");
    }
    LogLevel logLevel() const override { return LogLevel::trace; }
    void setLogLevel(LogLevel) override {}
    Metadata metadata() const override { return {}; }
    void setMetadata(Metadata) override {}
    std::optional<MetadataValue> metadataEntry(std::string_view) const override { return std::nullopt; }
    void setMetadataEntry(const std::string&, std::optional<MetadataValue>) override {}
    std::shared_ptr<LogHandler> copy() const override { return std::make_shared<GatedCountingHandler>(); }
};

// Exit handlers run last registered first: registered after the logging queue was made, this runs
// as the exit begins, before the queue's own exit handler waits for it.
void openGateAtExit() {
    ExitGate& gate = exitGate();
    {
        std::lock_guard lock(gate.mutex);
        gate.open = true;
    }
    // Looked at while the logging thread still sleeps at the gate; it takes the lock, free, once woken.
    gate.loggingBlockedBefore = test::timesBlocked(gate.loggingThread);
    gate.openedAt = std::chrono::steady_clock::now();
    gate.changed.notify_all();
}

// Registered before the logging queue was made, this runs after its exit handler, on the same
// thread as openGateAtExit. Reports how long the exit waited since the gate opened and how often the
// logging thread blocked meanwhile.
void reportAtExit() {
    const ExitGate& gate = exitGate();
    const auto waited = std::chrono::steady_clock::now() - gate.openedAt;
    const auto blocked = test::timesBlocked(gate.loggingThread) - gate.loggingBlockedBefore;
    writeStdout("exit waited " + std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(waited).count()) +
                " us, logging thread blocked " + std::to_string(blocked) + "\n");
}

TEST(LoggingAtExit, DISABLED_QueuesRecordsBehindASlowHandler) {
    if (!isChild()) GTEST_SKIP();
    std::atexit(reportAtExit);
    const VortaLogger logger(logging::Logger("slow", std::make_shared<GatedCountingHandler>()));
    for (int i = 0; i < gatedRecords; ++i) logger.info("record");
    std::atexit(openGateAtExit);
    ExitGate& gate = exitGate();
    std::unique_lock lock(gate.mutex);
    ASSERT_TRUE(gate.changed.wait_for(lock, std::chrono::seconds(20), [&] { return gate.reached; }));
    writeStdout("queued\n");
}

TEST(LoggingAtExit, DISABLED_QueuesARecordForAHandlerThatNeverReturns) {
    if (!isChild()) GTEST_SKIP();
    std::atexit(reportAtExit);
    auto sink = std::make_shared<RecordSink>();
    sink->onLog = [](const Record&) {
        writeStdout("stuck\n");
        std::promise<void>().get_future().wait();
    };
    recordingLogger(sink).info("never done");
    std::atexit(openGateAtExit);
    writeStdout("queued\n");
}

constexpr const char* outboxVariable = "VX_LOGGING_EXIT_OUTBOX";

std::chrono::steady_clock::time_point exitBegan;

// Around the logging queue's exit handler: the first runs before it, the second after it.
void noteExitBegins() { exitBegan = std::chrono::steady_clock::now(); }
void reportExitWait() {
    const auto waited = std::chrono::steady_clock::now() - exitBegan;
    writeStdout("exit waited " + std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(waited).count()) +
                " us, logging thread blocked 0\n");
}

TEST(LoggingAtExit, DISABLED_LogsCriticalRecordsIntoTheOutbox) {
    if (!isChild()) GTEST_SKIP();
    std::atexit(reportExitWait);
    crash_report::CrashReporter::startWithOutbox(std::filesystem::path(std::getenv(outboxVariable)));
    const VortaLogger logger(logging::Logger("reports", std::make_shared<SentryLogHandler>()));
    for (int i = 0; i < 5; ++i) logger.critical("critical " + std::to_string(i));
    std::atexit(noteExitBegins);
}

constexpr const char* endingVariable = "VX_LOGGING_EXIT_ENDING";

// An error or critical record logged on the caller's thread, and nothing ever queued on the logging
// queue; then the process ends as VX_LOGGING_EXIT_ENDING says.
TEST(LoggingAtExit, DISABLED_ReportsOnTheCallersThreadThenEnds) {
    if (!isChild()) GTEST_SKIP();
    test::noCoreFiles();
    crash_report::CrashReporter::startWithOutbox(std::filesystem::path(std::getenv(outboxVariable)));
    const VortaLogger logger(logging::Logger("reports", std::make_shared<SentryLogHandler>()));
    const std::string ending = std::getenv(endingVariable);
    if (ending == "error") {
        logError(logger, "the last error", std::runtime_error("its cause"));
    } else {
        logCritical(logger, "the last critical", std::runtime_error("its cause"));
    }
    if (ending == "exit") std::exit(3);
    if (ending == "abort") std::abort();
    if (ending == "SIGSEGV") ::raise(SIGSEGV);
    if (ending == "SIGTERM") ::raise(SIGTERM);
    if (ending == "terminate") std::terminate();
}

// A record that never finishes holds the logging queue, and a handler's level test is under way (its
// lock held, as by a thread reading a process-wide level); then the process forks a child that logs
// (through the queue and on its own thread) and exits. Neither the level test's lock, which stays held in the child, nor the parent's queue, which
// has no worker there, may hold the child.
std::chrono::steady_clock::time_point forkedChildExitBegan;

// A handler whose level test takes a lock, which a test can hold.
class LockedLevelHandler final : public logging::MetadataKeepingHandler {
public:
    using LogHandler::log;
    void log(LogLevel, const std::string&, const std::optional<Metadata>&, std::string_view, std::string_view,
             std::string_view, unsigned) const override {}
    LogLevel logLevel() const override {
        std::lock_guard hold(lock);
        return LogLevel::trace;
    }
    void setLogLevel(LogLevel) override {}
    std::shared_ptr<LogHandler> copy() const override { return std::make_shared<LockedLevelHandler>(*this); }

    static inline std::mutex lock;
};

TEST(LoggingAtExit, DISABLED_ForksWhileARecordHoldsTheQueue) {
    if (!isChild()) GTEST_SKIP();
    // Registered before the queue is made, so it runs after the queue's own exit hook.
    std::atexit([] {
        if (forkedChildExitBegan == std::chrono::steady_clock::time_point{}) return;
        const auto waited = std::chrono::steady_clock::now() - forkedChildExitBegan;
        writeStdout("forked child's exit waited " +
                    std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(waited).count()) + " us\n");
    });
    auto sink = std::make_shared<RecordSink>();
    sink->onLog = [](const Record&) { std::promise<void>().get_future().wait(); };
    const VortaLogger logger = recordingLogger(sink);
    logger.info("holds the queue");
    const VortaLogger locked("locked", [](const std::string&) { return std::make_shared<LockedLevelHandler>(); });
    std::unique_lock inLevelTest(LockedLevelHandler::lock);
    const pid_t child = ::fork();
    if (child == 0) {
        logger.info("logged in the child");
        locked.info("logged in the child");
        logError(locked, "logged in the child", std::runtime_error("on the caller's thread"));
        forkedChildExitBegan = std::chrono::steady_clock::now();
        std::exit(0);
    }
    int status = -1;
    for (int waited = 0; waited < 1000 && ::waitpid(child, &status, WNOHANG) == 0; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (::kill(child, SIGKILL) == 0) ::waitpid(child, &status, 0);  // still running after 10 s: held
    writeStdout("forked child status " + std::to_string(status) + "\n");
    std::_Exit(0);  // the parent's own exit would wait its second for the record that never finishes
}

volatile bool deeper = true;

[[gnu::noinline]] int recurse(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    return deeper ? recurse(depth + 1) + frame[0] : 0;
}

void sayLastAction() noexcept {
    constexpr char text[] = "last action\n";
    [[maybe_unused]] const auto written = ::write(STDOUT_FILENO, text, sizeof text - 1);
}

// A record whose message overflows the logging queue's stack: that thread has an alternate stack, so
// the process still runs its last actions before it ends by SIGSEGV.
TEST(LoggingAtExit, DISABLED_OverflowsOnTheLoggingQueue) {
    if (!isChild()) GTEST_SKIP();
    test::noCoreFiles();
    process_end::addLastAction(sayLastAction);
    const VortaLogger logger = recordingLogger(std::make_shared<RecordSink>());
    logger.info([] { return std::to_string(recurse(0)); });
    for (;;) ::pause();
}

struct ChildRun {
    std::vector<std::string> lines;
    int status = -1;
};

ChildRun runChild(const std::string& test, std::vector<std::string> env = {}) {
    env.push_back(std::string(childVariable) + "=1");
    test::ChildProcess child({"/proc/self/exe", "--gtest_also_run_disabled_tests", "--gtest_filter=LoggingAtExit." + test},
                             env);
    ChildRun run;
    while (auto line = child.readLine(std::chrono::seconds(20))) run.lines.push_back(*line);
    const auto status = child.wait(std::chrono::seconds(20));
    EXPECT_TRUE(status.has_value()) << "the child did not end";
    if (status) run.status = *status;
    return run;
}

// What reportAtExit said (-1 when it said nothing).
struct ExitReport {
    long long waited = -1;  // microseconds
    long long loggingThreadBlocked = -1;
};

ExitReport exitReport(const ChildRun& run) {
    ExitReport report;
    for (const auto& line : run.lines) {
        std::sscanf(line.c_str(), "exit waited %lld us, logging thread blocked %lld", &report.waited,
                    &report.loggingThreadBlocked);
    }
    return report;
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Every record waits behind the gate when main returns; delivering them takes the logging thread some
// tens of milliseconds after it. The exit waits one second at most, so a machine that leaves that
// thread too little CPU in that second loses records rightly: then the exit must have waited its
// second, and the logging thread must have been on a CPU or waiting for one throughout, never blocked
// (as it would be if the exit kept the queue from running).
TEST(LoggingAtExit, RecordsQueuedBeforeMainReturnsAreDelivered) {
    const ChildRun run = runChild("DISABLED_QueuesRecordsBehindASlowHandler");
    EXPECT_TRUE(contains(run.lines, "queued"));
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
    if (contains(run.lines, "delivered all")) return;
    const ExitReport exit = exitReport(run);
    EXPECT_GE(exit.waited, 900'000) << "records were lost at exit, which did not wait for them";
    EXPECT_EQ(exit.loggingThreadBlocked, 0) << "records were lost at exit though the logging thread was kept waiting";
}

TEST(LoggingAtExit, AHungHandlerHoldsTheExitAboutOneSecond) {
    const ChildRun run = runChild("DISABLED_QueuesARecordForAHandlerThatNeverReturns");
    EXPECT_TRUE(contains(run.lines, "stuck"));
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
    // Timed by the child itself, from the start of its exit to the end of the wait: a late look at
    // its output here would shorten it, a slow end of the process (as under a sanitizer) lengthen it.
    const ExitReport exit = exitReport(run);
    EXPECT_GE(exit.waited, 900'000) << "the exit did not wait for the queue";
    EXPECT_LT(exit.waited, 3'000'000) << "the exit waited too long for the queue";
}

// The reports of records logged just before main returns are written within the exit's wait, and no
// temporary file of theirs is left behind.
TEST(LoggingAtExit, CrashReportsOfTheLastRecordsAreStored) {
    for (int run = 0; run < 3; ++run) {
        test::TemporaryFolder temporary;
        const std::filesystem::path outbox = temporary / "outbox";
        const ChildRun child = runChild("DISABLED_LogsCriticalRecordsIntoTheOutbox",
                                        {std::string(outboxVariable) + "=" + outbox.string()});
        EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << child.status;
        int reports = 0;
        std::vector<std::string> others;
        for (const auto& entry : std::filesystem::directory_iterator(outbox)) {
            const std::string name = entry.path().filename();
            if (name.front() != '.' && name.ends_with(".json")) {
                ++reports;
            } else {
                others.push_back(name);
            }
        }
        if (reports == 5 && others.empty()) continue;
        // A machine too busy to store them within the exit's one second loses reports rightly; then the exit
        // must have waited that second.
        EXPECT_GE(exitReport(child).waited, 900'000) << "run " << run << ": " << reports << " reports, "
                                                      << others.size() << " other files, and the exit did not wait";
    }
}

TEST(LoggingAtExit, AForkedChildsExitDoesNotWaitForItsParentsQueue) {
    // A forked child cannot reach what its parent's threads hold: a leak check at its exit would report
    // all of it, and change its status.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const ChildRun run = runChild("DISABLED_ForksWhileARecordHoldsTheQueue",
                                  {"ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") + ":detect_leaks=0"});
    EXPECT_TRUE(contains(run.lines, "forked child status 0"));
    long long waited = -1;
    for (const auto& line : run.lines) std::sscanf(line.c_str(), "forked child's exit waited %lld us", &waited);
    ASSERT_GE(waited, 0) << "the forked child said nothing";
    // Its parent's queue would hold it a whole second.
    EXPECT_LT(waited, 500'000);
}

TEST(LoggingAtExit, AStackOverflowOnTheLoggingQueueStillRunsTheLastActions) {
    const ChildRun run = runChild("DISABLED_OverflowsOnTheLoggingQueue", test::ownFatalSignals());
    EXPECT_TRUE(contains(run.lines, "last action"));
    EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGSEGV) << run.status;
}

// The reports that the error operations make on the caller's thread are stored however the process
// ends after them, also when nothing ever went through the logging queue: at an exit within the
// reporter's own wait, on a fatal signal or std::terminate by the crash path.
TEST(LoggingAtExit, AReportMadeOnTheCallersThreadOutlivesEveryEnding) {
    struct Ending {
        const char* name;
        int signal;  // 0: exits
        int exitCode;
    };
    for (const Ending ending : {Ending{"return", 0, 0}, Ending{"error", 0, 0}, Ending{"exit", 0, 3},
                                Ending{"abort", SIGABRT, 0}, Ending{"SIGSEGV", SIGSEGV, 0},
                                Ending{"SIGTERM", SIGTERM, 0}, Ending{"terminate", SIGABRT, 0}}) {
        test::TemporaryFolder temporary;
        const std::filesystem::path outbox = temporary / "outbox";
        std::vector<std::string> env = test::ownFatalSignals();
        env.push_back(std::string(outboxVariable) + "=" + outbox.string());
        env.push_back(std::string(endingVariable) + "=" + ending.name);
        const ChildRun child = runChild("DISABLED_ReportsOnTheCallersThreadThenEnds", env);
        if (ending.signal != 0) {
            EXPECT_TRUE(WIFSIGNALED(child.status) && WTERMSIG(child.status) == ending.signal)
                << ending.name << ": " << child.status;
        } else {
            EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == ending.exitCode)
                << ending.name << ": " << child.status;
        }
        std::vector<std::string> reports, others;
        for (const auto& entry : std::filesystem::directory_iterator(outbox)) {
            const std::string name = entry.path().filename();
            (name.front() != '.' && name.ends_with(".json") ? reports : others).push_back(name);
        }
        EXPECT_EQ(reports.size(), 1u) << ending.name;
        if (reports.size() != 1) continue;
        EXPECT_TRUE(others.empty()) << ending.name << ": " << others.front();
        std::ifstream file(outbox / reports.front());
        const auto report = nlohmann::json::parse(file, nullptr, false);
        EXPECT_EQ(report.value("/message/formatted"_json_pointer, ""),
                  std::string_view(ending.name) == "error" ? "the last error" : "the last critical")
            << ending.name;
        EXPECT_EQ(report.value("level", 0), std::string_view(ending.name) == "error" ? 4 : 5) << ending.name;
    }
}

}  // namespace
}  // namespace vx::testing
