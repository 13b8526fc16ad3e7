#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../RecordingHandler.hpp"
#include "VXDependencies/Dep+UserDefaults.hpp"
#include "VXDependencies/MockUserDefaults.hpp"
#include "VortaLogging/Dep+UserDefaults+VortaLogger.hpp"
#include "VortaLogging/LogError.hpp"
#include "VortaLogging/Reducer+VortaLogger.hpp"
#include "VortaLogging/RemoteViewerLogHandler.hpp"
#include "VortaLogging/SentryLogHandler.hpp"
#include "VortaLogging/VortaLog.hpp"
#include "combine/Sink.hpp"
#include "crash_report/CrashReporter.hpp"
#include "defaults/FileUserDefaults.hpp"
#include "dependencies/DependencyContext.hpp"
#include "dependencies/WithDependencies.hpp"
#include "plist/BinaryReader.hpp"
#include "reflection/Reflect.hpp"
#include "remote_log_viewer/Client.hpp"
#include "support/concurrency/RunWithin.hpp"
#include "support/files/TemporaryFolder.hpp"
#include "support/xvfb/ChildProcess.hpp"

// This process bootstraps logging with the remote viewer off, after making one logger; the level
// lives in a store of its own. Child runs of the program (VX_ROOT_LOG_CHILD set) do none of that:
// each of their bodies starts logging in the live context on the suite file of XDG_CONFIG_HOME.

namespace vx::testing {
namespace {

using remote_log_viewer::Client;

constexpr const char* childVariable = "VX_ROOT_LOG_CHILD";

bool isChild() { return std::getenv(childVariable) != nullptr; }

std::size_t viewerHeld() { return Client::shared().status().held; }

// Keeps each event's message with how many messages the viewer client held when it arrived.
class OrderTransport final : public crash_report::Transport {
public:
    void send(crash_report::Envelope envelope) override {
        const std::size_t held = viewerHeld();
        std::lock_guard lock(mutex_);
        events_.emplace_back(envelope.event.message, held);
    }
    std::vector<std::pair<std::string, std::size_t>> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, std::size_t>> events_;
};

struct Process {
    std::shared_ptr<MockUserDefaults> store = std::make_shared<MockUserDefaults>("levels");
    std::shared_ptr<OrderTransport> crashReports = std::make_shared<OrderTransport>();
    std::optional<VortaLogger> early;
};

Process& process() {
    static Process* const made = new Process();
    return *made;
}

class Bootstrapped : public ::testing::Environment {
    void SetUp() override {
        if (isChild()) return;
        Process& p = process();
        p.early.emplace("early");
        crash_report::CrashReporter::start(p.crashReports);
        deps::withDependencies([&](deps::DependencyValues& values) { values.set(vx::userDefaults, p.store); },
                               [] { logLevelPublisher(); });
        ASSERT_TRUE(bootstrapLogging(false));
        ASSERT_FALSE(bootstrapLogging(true)) << "one registration per process";
    }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new Bootstrapped());

const VortaLog& rootOf(const VortaLogger& logger) {
    const auto* root = dynamic_cast<const VortaLog*>(&logger.logger().handler());
    if (root == nullptr) throw std::logic_error("not a root handler");
    return *root;
}

// A logger made through the factory whose root hands records to `handlers` instead.
VortaLogger rootOver(std::vector<std::shared_ptr<logging::LogHandler>> handlers) {
    logging::Logger logger("over");
    dynamic_cast<VortaLog&>(logger.mutableHandler()).logHandlers = std::move(handlers);
    return VortaLogger(logger);
}

// Every test starts and ends at the default level, with the viewer client as bootstrapping left it.
class RootHandler : public RecordingTest {
protected:
    void SetUp() override {
        if (isChild()) GTEST_SKIP();
        persistedLogLevel().setWrappedValue(LogLevel::debug);
    }
    void TearDown() override {
        if (isChild()) return;
        flushLoggingQueue();
        persistedLogLevel().setWrappedValue(LogLevel::debug);
        Client::shared().setOptions(18);
        Client::shared().setBufferLimit(5000);
    }
    MockUserDefaults& store() { return *process().store; }
};

TEST_F(RootHandler, EachLoggerGetsItsOwnRootOverTheCrashReportThenTheViewerHandler) {
    Client::shared().setOptions(126);
    const VortaLogger first("first");
    EXPECT_EQ(Client::shared().options(), 18u) << "set again for every new logger";
    EXPECT_EQ(Client::shared().bufferLimit(), std::optional<std::size_t>(5000));
    const VortaLogger second("second");

    for (const VortaLogger* logger : {&first, &second}) {
        const VortaLog& root = rootOf(*logger);
        ASSERT_EQ(root.logHandlers.size(), 2u);
        const auto* crash = dynamic_cast<const SentryLogHandler*>(root.logHandlers[0].get());
        const auto* viewer = dynamic_cast<const RemoteViewerLogHandler*>(root.logHandlers[1].get());
        ASSERT_NE(crash, nullptr);
        ASSERT_NE(viewer, nullptr);
        EXPECT_EQ(crash->logLevel(), LogLevel::info);
        EXPECT_EQ(viewer->logLevel(), LogLevel::info);
        EXPECT_TRUE(crash->metadata().empty());
        EXPECT_TRUE(viewer->metadata().empty());
        EXPECT_TRUE(root.metadata().empty());
    }
    EXPECT_NE(rootOf(first).logHandlers[1], rootOf(second).logHandlers[1]) << "each logger owns its handlers";

    // Through each logger an error record reaches the crash reporter while the viewer client does
    // not have it yet, and then the client.
    for (const VortaLogger* logger : {&first, &second}) {
        const std::size_t before = viewerHeld();
        const std::string message = "to both from " + logger->logger().label();
        logger->error(message);
        flushLoggingQueue();
        EXPECT_EQ(viewerHeld(), before + 1);
        const auto events = process().crashReports->events();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back(), std::make_pair(message, before)) << "the crash reporter comes first";
    }
}

TEST_F(RootHandler, WithTheViewerOnTheClientKeepsItsOwnSettings) {
    Client::shared().setOptions(6);
    Client::shared().setBufferLimit(7);
    const auto on = std::dynamic_pointer_cast<VortaLog>(makeRootLogHandler(true, "on"));
    ASSERT_NE(on, nullptr);
    EXPECT_EQ(Client::shared().options(), 6u);
    EXPECT_EQ(Client::shared().bufferLimit(), std::optional<std::size_t>(7));
    ASSERT_EQ(on->logHandlers.size(), 2u);
    EXPECT_NE(dynamic_cast<const SentryLogHandler*>(on->logHandlers[0].get()), nullptr);
    EXPECT_NE(dynamic_cast<const RemoteViewerLogHandler*>(on->logHandlers[1].get()), nullptr);

    makeRootLogHandler(false, "off");
    EXPECT_EQ(Client::shared().options(), 18u);
    EXPECT_EQ(Client::shared().bufferLimit(), std::optional<std::size_t>(5000));
}

TEST_F(RootHandler, ALevelSetThroughOneLoggerAppliesToEveryOtherAndIsStoredAsItsText) {
    VortaLogger setter("setter");
    const VortaLogger other = rootOver({std::make_shared<RecordingHandler>(sink)});
    EXPECT_EQ(other.logLevel(), LogLevel::debug);
    setter.setLogLevel(LogLevel::warning);
    EXPECT_EQ(other.logLevel(), LogLevel::warning);
    EXPECT_EQ(VortaLogger("later").logLevel(), LogLevel::warning);
    EXPECT_EQ(store().object("logLevel"), plist::Value("warning"));

    other.info("dropped");
    other.warning("kept");
    EXPECT_EQ(delivered().size(), 1u);
    EXPECT_EQ(sink->messages(), std::vector<std::string>{"kept"});

    // A record already waiting meets the level in force when it is delivered.
    {
        QueueGate gate;
        other.info("waits");
        setter.setLogLevel(LogLevel::info);
    }
    EXPECT_EQ(delivered().back().message, "waits");
    EXPECT_EQ(store().object("logLevel"), plist::Value("info"));
}

TEST_F(RootHandler, StoredTextsThatNameNoLevelAndAnAbsentKeyReadAsDebug) {
    const VortaLogger logger("reader");
    const std::pair<std::optional<std::string>, LogLevel> rows[] = {
        {"notice", LogLevel::notice}, {"verbose", LogLevel::debug}, {"critical", LogLevel::critical},
        {std::nullopt, LogLevel::debug}, {"error", LogLevel::error}, {"", LogLevel::debug},
    };
    for (const auto& [text, level] : rows) {
        store().set("logLevel", text ? std::optional<plist::Value>(*text) : std::nullopt);
        EXPECT_EQ(logger.logLevel(), level) << text.value_or("(absent)");
        EXPECT_EQ(persistedLogLevel().wrappedValue(), level);
    }
}

TEST_F(RootHandler, ThreeListedHandlersGetEveryRecordExactlyInListOrderWhateverTheirLevels) {
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::shared_ptr<logging::LogHandler>> handlers;
    std::vector<std::shared_ptr<RecordSink>> sinks;
    const LogLevel levels[] = {LogLevel::trace, LogLevel::critical, LogLevel::info};
    for (int i = 0; i < 3; ++i) {
        sinks.push_back(std::make_shared<RecordSink>());
        sinks.back()->onLog = [&, i](const Record&) {
            std::lock_guard lock(mutex);
            order.push_back(i);
        };
        handlers.push_back(std::make_shared<RecordingHandler>(sinks.back(), levels[i]));
    }
    const VortaLogger logger = rootOver(handlers);
    persistedLogLevel().setWrappedValue(LogLevel::trace);
    logger.debug("with", Metadata{{"k", "v"}}, std::optional<std::string>("Src"), "Mod/File.cpp", "fn", 3);
    logger.trace("without");
    flushLoggingQueue();
    // Straight to the root: the form without source takes the folder holding the file.
    logger.logger().handler().log(LogLevel::notice, "direct", std::nullopt, "/a/Folder/File.cpp", "g", 4);

    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 0, 1, 2, 0, 1, 2}));
    for (const auto& each : sinks) {
        const std::vector<Record> records = each->records();
        ASSERT_EQ(records.size(), 3u);
        EXPECT_EQ(records[0].level, LogLevel::debug);
        EXPECT_EQ(records[0].message, "with");
        EXPECT_EQ(records[0].metadata, (Metadata{{"k", "v"}}));
        EXPECT_EQ(records[0].source, "Src");
        EXPECT_EQ(records[0].file, "Mod/File.cpp");
        EXPECT_EQ(records[0].function, "fn");
        EXPECT_EQ(records[0].line, 3u);
        EXPECT_EQ(records[1].level, LogLevel::trace) << "the listed handler's own level is not consulted";
        EXPECT_EQ(records[1].metadata, std::nullopt) << "absent metadata stays absent";
        EXPECT_EQ(records[2].source, "Folder");
        EXPECT_EQ(records[2].line, 4u);
    }

    const VortaLogger none = rootOver({});
    none.critical("into nothing");
    flushLoggingQueue();
    EXPECT_EQ(order.size(), 9u);
}

TEST_F(RootHandler, TheRootsOwnMetadataAndProviderNeverReachRecords) {
    auto listed = std::make_shared<RecordingHandler>(sink);
    VortaLogger logger = rootOver({listed});
    logger.setMetadataEntry("category", MetadataValue("Root"));
    EXPECT_EQ(logger.metadataEntry("category"), std::optional<MetadataValue>("Root"));
    logging::Logger value = logger.logger();
    value.mutableHandler().setMetadataProvider(logging::MetadataProvider([] { return Metadata{{"p", "q"}}; }));
    EXPECT_EQ(value.handler().metadataProvider().has_value(), false) << "setting it is ignored";
    logger.setLogger(value);

    logger.info("plain");
    logger.info("own", Metadata{{"k", "v"}});
    const std::vector<Record> records = delivered();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].metadata, std::nullopt);
    EXPECT_EQ(records[1].metadata, (Metadata{{"k", "v"}}));
    EXPECT_TRUE(listed->metadata().empty()) << "nor is it passed to the listed handlers";
    EXPECT_EQ(rootOf(logger).metadata(), (Metadata{{"category", "Root"}}));

    logger.setMetadataEntry("category", std::nullopt);
    EXPECT_EQ(logger.metadataEntry("category"), std::nullopt);
}

TEST_F(RootHandler, ALoggerMadeBeforeBootstrappingReachesNeitherHandler) {
    const VortaLogger& early = *process().early;
    EXPECT_EQ(dynamic_cast<const VortaLog*>(&early.logger().handler()), nullptr);
    const std::size_t held = viewerHeld();
    const std::size_t events = process().crashReports->events().size();
    ::testing::internal::CaptureStderr();
    early.error("early record");
    flushLoggingQueue();
    const std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(written.find("early record"), std::string::npos) << "the front end's default handler has it";
    EXPECT_EQ(viewerHeld(), held);
    EXPECT_EQ(process().crashReports->events().size(), events);
    for (const auto& crumb : crash_report::CrashReporter::breadcrumbs()) EXPECT_NE(crumb.message, "early record");
}

TEST_F(RootHandler, TheLevelPublisherGivesTheCurrentLevelThenEachChangeWhoeverMakesIt) {
    std::mutex mutex;
    std::vector<LogLevel> seen;
    const combine::AnyCancellable subscription = combine::sinkTo(
        logLevelPublisher(), [](auto) {},
        [&](LogLevel level) {
            std::lock_guard lock(mutex);
            seen.push_back(level);
        });
    VortaLogger logger("publisher");
    logger.setLogLevel(LogLevel::error);
    store().set("logLevel", plist::Value("notice"));
    persistedLogLevel().setWrappedValue(LogLevel::trace);
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen, (std::vector<LogLevel>{LogLevel::debug, LogLevel::error, LogLevel::notice, LogLevel::trace}));
    EXPECT_EQ(logLevelPublisher().value(), LogLevel::trace);
}

// Records from the logging queue and from callers' threads at once, while the level changes.
TEST_F(RootHandler, RecordsFromTheQueueAndFromCallersMeetLevelChangesSafely) {
    constexpr int perThread = 500;
    auto counted = std::make_shared<RecordingHandler>(sink);
    const VortaLogger logger = rootOver({counted, std::make_shared<SentryLogHandler>()});
    std::vector<std::function<void()>> work;
    for (int t = 0; t < 2; ++t) {
        work.emplace_back([&] {
            for (int i = 0; i < perThread; ++i) {
                logger.debug("queued debug");
                logger.warning([i] { return "queued " + std::to_string(i); });
            }
        });
        work.emplace_back([&] {
            for (int i = 0; i < perThread; ++i) {
                logError(logger, "error now", std::runtime_error("e"));
                logCritical(VortaLogger("made here"), "critical now", std::runtime_error("c"));
            }
        });
    }
    work.emplace_back([] {
        VortaLogger changer("changer");
        for (int i = 0; i < 2 * perThread; ++i) {
            changer.setLogLevel(i % 2 ? LogLevel::info : LogLevel::debug);
            (void)logLevelPublisher().value();
            std::this_thread::yield();
        }
    });
    test::runWithin(std::chrono::seconds(120), work);
    std::size_t warnings = 0, errors = 0, debugs = 0;
    for (const Record& record : delivered()) {
        if (record.level == LogLevel::warning) ++warnings;
        if (record.level == LogLevel::error) ++errors;
        if (record.level == LogLevel::debug) ++debugs;
    }
    EXPECT_EQ(warnings, 2u * perThread);
    EXPECT_EQ(errors, 2u * perThread);
    EXPECT_LE(debugs, 2u * perThread);
}

struct Count {
    int value = 0;
    VX_REFLECT(Count, value)
};

// Counts how often it is dumped, and whether ever off the reducer's log queue.
struct Watched {
    static inline const dispatch::DispatchSpecificKey<bool> onLogQueue;
    static inline std::atomic<int> dumps{0};
    static inline std::atomic<bool> elsewhere{false};
    std::string customDumpDescription() const {
        ++dumps;
        if (!dispatch::DispatchQueue::currentSpecific(onLogQueue)) elsewhere = true;
        return "Watched";
    }
};

struct CountReducer {
    using State = Count;
    using Action = Watched;
    reducer::Effect<Action> reduce(State& state, const Action&) const {
        ++state.value;
        return reducer::Effect<Action>::none();
    }
};

TEST_F(RootHandler, AtTheProcessLevelInfoNoReducerRecordArrivesYetTheDumpRuns) {
    const VortaLogger logger = rootOver({std::make_shared<RecordingHandler>(sink)});
    const auto reducer = deps::withDependencies([&](deps::DependencyValues& values) { vx::logger.set(values, logger); },
                                                [] { return LogChangesReducer<CountReducer>(CountReducer{}, false); });
    reducer.logQueue.setSpecific(Watched::onLogQueue, true);
    persistedLogLevel().setWrappedValue(LogLevel::info);
    Count count;
    combine::sinkTo(reducer.reduce(count, Watched{}), [](auto) {}, [](const Watched&) {});
    reducer.logQueue.sync([] {});
    EXPECT_TRUE(delivered().empty());
    EXPECT_EQ(Watched::dumps, 1);
    EXPECT_FALSE(Watched::elsewhere);

    persistedLogLevel().setWrappedValue(LogLevel::debug);
    combine::sinkTo(reducer.reduce(count, Watched{}), [](auto) {}, [](const Watched&) {});
    reducer.logQueue.sync([] {});
    ASSERT_EQ(delivered().size(), 1u);
    EXPECT_NE(sink->records()[0].message.find("+   value: 2"), std::string::npos) << sink->records()[0].message;
}

// Child bodies: each runs in a process of its own, in the live context.

void writeStdout(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

void startLiveLogging() {
    deps::setProcessContext(deps::DependencyContext::live);
    ASSERT_TRUE(bootstrapLogging(false));
}

TEST(RootHandlerChild, DISABLED_SetsWarning) {
    if (!isChild()) GTEST_SKIP();
    startLiveLogging();
    VortaLogger("setter").setLogLevel(LogLevel::warning);
    writeStdout("set\n");
}

TEST(RootHandlerChild, DISABLED_FollowsTheStoredLevel) {
    if (!isChild()) GTEST_SKIP();
    startLiveLogging();
    const VortaLogger logger("follower");
    writeStdout("ready " + std::string(logging::name(logger.logLevel())) + "\n");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (logger.logLevel() != LogLevel::error && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    writeStdout("level " + std::string(logging::name(logger.logLevel())) + "\n");
}

TEST(RootHandlerChild, DISABLED_LogsChangesAtTrace) {
    if (!isChild()) GTEST_SKIP();
    startLiveLogging();
    const auto reducer = logChanges(CountReducer{}, LogLevel::trace);
    writeStdout(std::string("level ") + std::string(logging::name(VortaLogger("other").logLevel())) + "\n");
}

// The real suite file in a private XDG_CONFIG_HOME.
class SuiteFile : public ::testing::Test {
protected:
    void SetUp() override {
        if (isChild()) GTEST_SKIP();
    }
    std::unique_ptr<test::ChildProcess> startChild(const std::string& body) {
        return std::make_unique<test::ChildProcess>(
            std::vector<std::string>{"/proc/self/exe", "--gtest_also_run_disabled_tests",
                                     "--gtest_filter=RootHandlerChild." + body},
            std::vector<std::string>{std::string(childVariable) + "=1", "XDG_CONFIG_HOME=" + folder_.path().string()});
    }
    std::filesystem::path suiteFile() const {
        return folder_.path() / "preferences" / (std::string(appGroupSuiteName) + ".plist");
    }

    // The suite file's "logLevel", read as the binary property list it must be.
    std::optional<plist::Value> storedLevel() const {
        std::ifstream file(suiteFile(), std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        if (bytes.size() < 8 || std::string(bytes.begin(), bytes.begin() + 8) != "bplist00") return std::nullopt;
        const plist::Value document = plist::readBinary(bytes);
        if (document.ifDictionary() == nullptr) return std::nullopt;
        const plist::Value* level = document.ifDictionary()->find("logLevel");
        return level ? std::optional<plist::Value>(*level) : std::nullopt;
    }
    void expectCleanExit(test::ChildProcess& child) {
        const auto status = child.wait();
        ASSERT_TRUE(status.has_value());
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    }

    test::TemporaryFolder folder_;
};

TEST_F(SuiteFile, ALevelSetInOneProcessIsInTheSuitesBinaryPropertyList) {
    const auto child = startChild("DISABLED_SetsWarning");
    EXPECT_TRUE(child->waitForLine("set"));
    expectCleanExit(*child);
    EXPECT_EQ(storedLevel(), plist::Value("warning"));
}

TEST_F(SuiteFile, LoggingAReducersChangesAtTraceStoresTrace) {
    const auto child = startChild("DISABLED_LogsChangesAtTrace");
    EXPECT_TRUE(child->waitForLine("level trace"));
    expectCleanExit(*child);
    EXPECT_EQ(storedLevel(), plist::Value("trace"));
}

TEST_F(SuiteFile, ALevelWrittenByAnotherProcessReachesTheFirstProcesssLoggers) {
    const auto child = startChild("DISABLED_FollowsTheStoredLevel");
    EXPECT_TRUE(child->waitForLine("ready debug"));
    {
        const test::ScopedEnvironment configHome("XDG_CONFIG_HOME", folder_.path().string());
        defaults::FileUserDefaults::open(appGroupSuiteName)->set("logLevel", plist::Value("error"));
    }
    EXPECT_TRUE(child->waitForLine("level error", std::chrono::seconds(15)));
    const auto status = child->wait();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

}  // namespace
}  // namespace vx::testing
