#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>

#include "RecordingHandler.hpp"
#include "support/xvfb/ChildProcess.hpp"

// What happens to waiting records when a process returns from main. Each case runs this
// test program again as a child, with only its DISABLED_ body selected; the body queues
// records and returns, and the child's main then returns. The exit waits at most one
// second, so ctest runs this program alone (see CMakeLists.txt).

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

// Takes 20 µs per record and says when it has had 10 000.
class SlowCountingHandler final : public logging::LogHandler {
public:
    using LogHandler::log;
    void log(LogLevel, const std::string&, const std::optional<Metadata>&, std::string_view, std::string_view,
             std::string_view, unsigned) const override {
        spinFor(std::chrono::microseconds(20));
        if (++delivered_ == 10'000) writeStdout("delivered 10000\n");
    }
    LogLevel logLevel() const override { return LogLevel::trace; }
    void setLogLevel(LogLevel) override {}
    Metadata metadata() const override { return {}; }
    void setMetadata(Metadata) override {}
    std::optional<MetadataValue> metadataEntry(std::string_view) const override { return std::nullopt; }
    void setMetadataEntry(const std::string&, std::optional<MetadataValue>) override {}
    std::shared_ptr<LogHandler> copy() const override { return std::make_shared<SlowCountingHandler>(); }

private:
    mutable int delivered_ = 0;  // the logging queue's thread only
};

TEST(LoggingAtExit, DISABLED_QueuesRecordsBehindASlowHandler) {
    if (!isChild()) GTEST_SKIP();
    const VortaLogger logger(logging::Logger("slow", std::make_shared<SlowCountingHandler>()));
    for (int i = 0; i < 10'000; ++i) logger.info("record");
    writeStdout("queued\n");
}

TEST(LoggingAtExit, DISABLED_QueuesARecordForAHandlerThatNeverReturns) {
    if (!isChild()) GTEST_SKIP();
    auto sink = std::make_shared<RecordSink>();
    sink->onLog = [](const Record&) {
        writeStdout("stuck\n");
        std::promise<void>().get_future().wait();
    };
    recordingLogger(sink).info("never done");
    writeStdout("queued\n");
}

struct ChildRun {
    std::vector<std::string> lines;
    int status = -1;
    std::chrono::steady_clock::duration exitTime{};  // from "queued" (main about to return) to the end
};

ChildRun runChild(const std::string& test) {
    test::ChildProcess child({"/proc/self/exe", "--gtest_also_run_disabled_tests", "--gtest_filter=LoggingAtExit." + test},
                             {std::string(childVariable) + "=1"});
    ChildRun run;
    auto queued = std::chrono::steady_clock::now();
    while (auto line = child.readLine(std::chrono::seconds(20))) {
        if (*line == "queued") queued = std::chrono::steady_clock::now();
        run.lines.push_back(*line);
    }
    const auto status = child.wait(std::chrono::seconds(20));
    run.exitTime = std::chrono::steady_clock::now() - queued;
    EXPECT_TRUE(status.has_value()) << "the child did not end";
    if (status) run.status = *status;
    return run;
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(LoggingAtExit, RecordsQueuedBeforeMainReturnsAreDelivered) {
    const ChildRun run = runChild("DISABLED_QueuesRecordsBehindASlowHandler");
    EXPECT_TRUE(contains(run.lines, "queued"));
    EXPECT_TRUE(contains(run.lines, "delivered 10000")) << "records were lost at exit";
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
}

TEST(LoggingAtExit, AHungHandlerHoldsTheExitAboutOneSecond) {
    const ChildRun run = runChild("DISABLED_QueuesARecordForAHandlerThatNeverReturns");
    EXPECT_TRUE(contains(run.lines, "stuck"));
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
    EXPECT_GE(run.exitTime, std::chrono::milliseconds(900)) << "the exit did not wait for the queue";
    EXPECT_LT(run.exitTime, std::chrono::seconds(3));
}

}  // namespace
}  // namespace vx::testing
