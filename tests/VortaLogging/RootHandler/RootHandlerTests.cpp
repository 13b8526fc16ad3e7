/*
 * Tests the root log handler that is bootstrapped once per process by the Bootstrapped
 * environment. Each VortaLogger gets its own VortaLog root over a crash-report handler and then a
 * viewer handler. The level is process-wide, stored as text under "logLevel" in user defaults and
 * sent to subscribers of logLevelPublisher. The root passes every record to its listed handlers in
 * list order whatever their levels, while keeping its own metadata to itself. Child-process tests
 * check that the level is written to and read from the suite's property-list file across
 * processes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "RootProcess.hpp"
#include "VortaLogging/LogError.hpp"
#include "VortaLogging/RemoteViewerLogHandler.hpp"
#include "VortaLogging/SentryLogHandler.hpp"
#include "combine/Sink.hpp"
#include "defaults/FileUserDefaults.hpp"
#include "dependencies/WithDependencies.hpp"
#include "support/concurrency/RunWithin.hpp"

namespace vx::testing::root {
namespace {

class Bootstrapped : public ::testing::Environment {
    // Child processes return at once; the child tests call startLiveLogging themselves.
    void SetUp() override {
        if (isChild()) return;
        Process& p = process();
        // Built before bootstrapping, for the test of loggers that miss the root.
        p.early.emplace("early");
        crash_report::CrashReporter::start(p.crashReports);
        // The first call to logLevelPublisher happens while the process store is set as user
        // defaults.
        deps::withDependencies([&](deps::DependencyValues& values) { values.set(vx::userDefaults, p.store); },
                               [] { logLevelPublisher(); });
        ASSERT_TRUE(bootstrapLogging(false));
        // A second registration returns false.
        ASSERT_FALSE(bootstrapLogging(true)) << "one registration per process";
    }
};

// Registered during static initialisation, and gtest takes ownership.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new Bootstrapped());


TEST_F(RootHandler, EachLoggerGetsItsOwnRootOverTheCrashReportThenTheViewerHandler) {
    // The preset 126 is replaced by 18 and a limit of 5000 each time a logger is made.
    Client::shared().setOptions(126);
    const VortaLogger first("first");
    EXPECT_EQ(Client::shared().options(), 18u) << "set again for every new logger";
    EXPECT_EQ(Client::shared().bufferLimit(), std::optional<std::size_t>(5000));
    const VortaLogger second("second");

    for (const VortaLogger* logger : {&first, &second}) {
        const VortaLog& root = rootOf(*logger);
        ASSERT_EQ(root.logHandlers.size(), 2u);
        // The crash-report handler comes first and the viewer handler second.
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
    // Each logger has its own viewer handler object.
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
        // The crash reporter saw the message while the viewer client still held only the earlier
        // count, so it was handled first.
        EXPECT_EQ(events.back(), std::make_pair(message, before)) << "the crash reporter comes first";
    }
}

TEST_F(RootHandler, WithTheViewerOnTheClientKeepsItsOwnSettings) {
    Client::shared().setOptions(6);
    Client::shared().setBufferLimit(7);
    // Passing true keeps the preset 6 and 7. Passing false below resets them to 18 and 5000.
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
    // With no stored level, loggers start at debug.
    EXPECT_EQ(other.logLevel(), LogLevel::debug);
    // Setting the level through any logger changes every other logger, present and later, and
    // stores "warning".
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
        // The level is lowered before the waiting record is delivered, so that record passes.
        setter.setLogLevel(LogLevel::info);
    }
    EXPECT_EQ(delivered().back().message, "waits");
    EXPECT_EQ(store().object("logLevel"), plist::Value("info"));
}

TEST_F(RootHandler, StoredTextsThatNameNoLevelAndAnAbsentKeyReadAsDebug) {
    const VortaLogger logger("reader");
    // Unknown text such as "verbose", empty text and an absent key all read as debug.
    const std::pair<std::optional<std::string>, LogLevel> rows[] = {
        {"notice", LogLevel::notice}, {"verbose", LogLevel::debug}, {"critical", LogLevel::critical},
        {std::nullopt, LogLevel::debug}, {"error", LogLevel::error}, {"", LogLevel::debug},
    };
    for (const auto& [text, level] : rows) {
        // nullopt removes the key.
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
    // The handlers' own levels differ, but none of them filters, because the root does not consult
    // them.
    const LogLevel levels[] = {LogLevel::trace, LogLevel::critical, LogLevel::info};
    for (int i = 0; i < 3; ++i) {
        sinks.push_back(std::make_shared<RecordSink>());
        // Each sink appends its index under the mutex, so every record adds 0, 1, 2.
        sinks.back()->onLog = [&, i](const Record&) {
            std::lock_guard lock(mutex);
            order.push_back(i);
        };
        handlers.push_back(std::make_shared<RecordingHandler>(sinks.back(), levels[i]));
    }
    const VortaLogger logger = rootOver(handlers);
    // Trace at the process level lets the trace record through the root.
    persistedLogLevel().setWrappedValue(LogLevel::trace);
    logger.debug("with", Metadata{{"k", "v"}}, std::optional<std::string>("Src"), "Mod/File.cpp", "fn", 3);
    logger.trace("without");
    flushLoggingQueue();
    // Straight to the root: the form without source takes the folder holding the file.
    logger.logger().handler().log(LogLevel::notice, "direct", std::nullopt, "/a/Folder/File.cpp", "g", 4);

    // Three records, each passed to three handlers in list order.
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

    // A root with no handlers drops the record, so order stays at nine.
    const VortaLogger none = rootOver({});
    none.critical("into nothing");
    flushLoggingQueue();
    EXPECT_EQ(order.size(), 9u);
}

TEST_F(RootHandler, TheRootsOwnMetadataAndProviderNeverReachRecords) {
    auto listed = std::make_shared<RecordingHandler>(sink);
    VortaLogger logger = rootOver({listed});
    // The category is set on the root only.
    logger.setMetadataEntry("category", MetadataValue("Root"));
    EXPECT_EQ(logger.metadataEntry("category"), std::optional<MetadataValue>("Root"));
    logging::Logger value = logger.logger();
    // The root ignores a provider that is set on it.
    value.mutableHandler().setMetadataProvider(logging::MetadataProvider([] { return Metadata{{"p", "q"}}; }));
    EXPECT_EQ(value.handler().metadataProvider().has_value(), false) << "setting it is ignored";
    logger.setLogger(value);

    logger.info("plain");
    logger.info("own", Metadata{{"k", "v"}});
    const std::vector<Record> records = delivered();
    ASSERT_EQ(records.size(), 2u);
    // The plain record reaches the handler with no metadata; the root's category is not merged
    // into it.
    EXPECT_EQ(records[0].metadata, std::nullopt);
    EXPECT_EQ(records[1].metadata, (Metadata{{"k", "v"}}));
    EXPECT_TRUE(listed->metadata().empty()) << "nor is it passed to the listed handlers";
    EXPECT_EQ(rootOf(logger).metadata(), (Metadata{{"category", "Root"}}));

    logger.setMetadataEntry("category", std::nullopt);
    EXPECT_EQ(logger.metadataEntry("category"), std::nullopt);
}

TEST_F(RootHandler, ALoggerMadeBeforeBootstrappingReachesNeitherHandler) {
    const VortaLogger& early = *process().early;
    // The early logger's handler is not a VortaLog root.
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
    // No breadcrumb carries the early message either.
    for (const auto& crumb : crash_report::CrashReporter::breadcrumbs()) EXPECT_NE(crumb.message, "early record");
}

TEST_F(RootHandler, TheLevelPublisherGivesTheCurrentLevelThenEachChangeWhoeverMakesIt) {
    std::mutex mutex;
    std::vector<LogLevel> seen;
    // The subscriber gets the current level (debug) first, then each change, whether it comes from
    // setLogLevel, a direct store write or persistedLogLevel.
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
    // Checked without waiting, so each change had been delivered by the time its call returned.
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen, (std::vector<LogLevel>{LogLevel::debug, LogLevel::error, LogLevel::notice, LogLevel::trace}));
    EXPECT_EQ(logLevelPublisher().value(), LogLevel::trace);
}

// Records from the logging queue and from callers' threads at once, while the level changes.
TEST_F(RootHandler, RecordsFromTheQueueAndFromCallersMeetLevelChangesSafely) {
    constexpr int perThread = 500;
    auto counted = std::make_shared<RecordingHandler>(sink);
    // Every record goes to the counting handler and to a crash-report handler.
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
                // logCritical uses a newly made logger on every call.
                logError(logger, "error now", std::runtime_error("e"));
                logCritical(VortaLogger("made here"), "critical now", std::runtime_error("c"));
            }
        });
    }
    work.emplace_back([] {
        VortaLogger changer("changer");
        for (int i = 0; i < 2 * perThread; ++i) {
            // The level alternates between info and debug. Warnings and errors always pass but
            // debugs may be dropped, so debugs are only bounded.
            changer.setLogLevel(i % 2 ? LogLevel::info : LogLevel::debug);
            (void)logLevelPublisher().value();
            std::this_thread::yield();
        }
    });
    // Runs the work, limited to two minutes.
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


// Sets warning, then reports to the parent.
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
    // Polls every 5 ms, for up to 10 s, for the level the parent writes.
    while (logger.logLevel() != LogLevel::error && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    writeStdout("level " + std::string(logging::name(logger.logLevel())) + "\n");
}


TEST_F(SuiteFile, ALevelSetInOneProcessIsInTheSuitesBinaryPropertyList) {
    const auto child = startChild("DISABLED_SetsWarning");
    EXPECT_TRUE(child->waitForLine("set"));
    expectCleanExit(*child);
    EXPECT_EQ(storedLevel(), plist::Value("warning"));
}


TEST_F(SuiteFile, ALevelWrittenByAnotherProcessReachesTheFirstProcesssLoggers) {
    const auto child = startChild("DISABLED_FollowsTheStoredLevel");
    EXPECT_TRUE(child->waitForLine("ready debug"));
    {
        // Points XDG_CONFIG_HOME at the suite folder so the parent opens the same file as the
        // child.
        const test::ScopedEnvironment configHome("XDG_CONFIG_HOME", folder_.path().string());
        defaults::FileUserDefaults::open(appGroupSuiteName)->set("logLevel", plist::Value("error"));
    }
    // Waits 15 s, longer than the child's 10 s poll.
    EXPECT_TRUE(child->waitForLine("level error", std::chrono::seconds(15)));
    const auto status = child->wait();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}


}  // namespace
}  // namespace vx::testing::root
