/*
 * Tests VortaLogger's call-side and queue-side behaviour. Call side: fileIdOf trims paths at
 * compile time, the entry points pass their levels, and sources and call sites get defaults. Queue
 * side: deferred parts run on the logging queue, and the level is checked at the call or at
 * delivery. The queue keeps each thread's order, holds no more than a bound and reports drops.
 * Copies and shared handlers, the no-op dependency and throwing parts are also covered. Records
 * reach the fixture's sink on the logging queue; QueueGate holds that queue while it is in scope,
 * so records pile up until the gate goes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "RecordingHandler.hpp"
#include "VortaLogging/Dep+VortaLogger.hpp"
#include "dependencies/DependencyValues.hpp"

namespace vx::testing {
namespace {

// A path is cut after a src, platform or tools directory, so
// "../../src/Util/Combine/CancelBag.cpp" becomes "Util/Combine/CancelBag.cpp" and
// "/w/tools/log-viewer/main.cpp" becomes "log-viewer/main.cpp".
static_assert(fileIdOf("/home/dev/vorta/src/VortaLogging/Dep+VortaLogger.cpp") == "VortaLogging/Dep+VortaLogger.cpp");
static_assert(fileIdOf("../../src/Util/Combine/CancelBag.cpp") == "Util/Combine/CancelBag.cpp");
static_assert(fileIdOf("src/VortaLogging/X.cpp") == "VortaLogging/X.cpp");
static_assert(fileIdOf("/w/platform/logging/Logger.cpp") == "logging/Logger.cpp");
static_assert(fileIdOf("/w/tools/log-viewer/main.cpp") == "log-viewer/main.cpp");
// A directory must match the whole name: "mysrc" is not "src", and tests is not a cut point, so
// both paths stay whole.
static_assert(fileIdOf("/w/mysrc/X.cpp") == "/w/mysrc/X.cpp");
static_assert(fileIdOf("/w/tests/VortaLogging/X.cpp") == "/w/tests/VortaLogging/X.cpp");

using VortaLoggerTest = RecordingTest;

// What the deferred parts of one record saw when they ran.
struct Evaluation {
    // Names of the deferred parts, in the order they were evaluated.
    std::vector<std::string> order;
    // Thread each part ran on, one entry per entry of order.
    std::vector<std::thread::id> threads;
};

TEST_F(VortaLoggerTest, DeferredPartsRunOnceInOrderOnTheQueueOnlyWhenTheRecordPasses) {
    // Running a call synchronously on the queue tells its worker's thread id; every deferred part
    // must report this same id.
    const std::thread::id queueThread = loggingQueue().sync([] { return std::this_thread::get_id(); });
    struct Case {
        LogLevel record;
        bool held;  // records wait on the queue, so nothing is dropped at the call
        bool passes;
    };
    const Case cases[] = {
        {LogLevel::debug, false, false}, {LogLevel::debug, true, false},  // below the handler's info
        {LogLevel::info, false, true},   {LogLevel::info, true, true},    // at it
        {LogLevel::error, false, true},  {LogLevel::error, true, true},   // above it
    };
    const VortaLogger logger = recordingLogger(sink, LogLevel::info);
    for (const Case& c : cases) {
        Evaluation seen;
        auto note = [&seen](const char* part) {
            seen.order.push_back(part);
            seen.threads.push_back(std::this_thread::get_id());
        };
        {
            // A gate makes the record wait on a busy queue; without one the queue is flushed to
            // idle first.
            std::optional<QueueGate> gate;
            if (c.held) {
                gate.emplace();
            } else {
                flushLoggingQueue();  // idle: a record below the level is dropped at the call
            }
            // Message, metadata and source are closures, each noting itself when evaluated; the
            // expected order is message, metadata, source, each run exactly once.
            logger.enqueueLog(
                c.record, [&] { return note("message"), "m"; }, [&] { return note("metadata"), Metadata{}; },
                [&] { return note("source"), std::optional<std::string>("s"); }, "X.cpp", "f", 1);
            if (c.held) {
                EXPECT_TRUE(seen.order.empty()) << "nothing runs before the call returns";
            }
        }
        flushLoggingQueue();
        if (c.passes) {
            EXPECT_EQ(seen.order, (std::vector<std::string>{"message", "metadata", "source"}));
            EXPECT_EQ(seen.threads, std::vector<std::thread::id>(3, queueThread));
        } else {
            EXPECT_TRUE(seen.order.empty()) << "a record below the level produces nothing";
        }
    }
    // Info and error, each held and not held, pass: 4 records; the two debug cases deliver
    // nothing.
    EXPECT_EQ(delivered().size(), 4u);
}

// With no source given, the first directory of the file id is used: "VortaLogging/X.cpp" gives
// "VortaLogging", a bare "X.cpp" or an empty file gives "n/a", and "/abs/dir/X.cpp" gives the
// empty text before its leading slash. A given source, even an empty one, is kept as it is.
TEST_F(VortaLoggerTest, SourceIsGivenOrTakenFromTheFile) {
    struct Case {
        SourceFile file;
        std::optional<std::string> source;  // none: logged without a source
        std::string expected;
    };
    const Case cases[] = {
        {"VortaLogging/X.cpp", std::nullopt, "VortaLogging"},
        {"X.cpp", std::nullopt, "n/a"},
        {"/abs/dir/X.cpp", std::nullopt, ""},
        {"", std::nullopt, "n/a"},
        {"VortaLogging/X.cpp", "", ""},
        {"VortaLogging/X.cpp", "Given", "Given"},
    };
    const VortaLogger logger = recordingLogger(sink);
    for (const Case& c : cases) {
        if (c.source) {
            logger.info("m", std::nullopt, *c.source, c.file, "f", 3);
        } else {
            logger.info("m", std::nullopt, c.file, "f", 3);
        }
    }
    const auto records = delivered();
    ASSERT_EQ(records.size(), std::size(cases));
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].source, cases[i].expected) << "case " << i;
        EXPECT_EQ(records[i].file, cases[i].file.id());
        EXPECT_EQ(records[i].metadata, std::nullopt) << "absent metadata stays absent";
    }
}

TEST_F(VortaLoggerTest, CallSiteDefaultsToTheCaller) {
    const VortaLogger logger = recordingLogger(sink);
    // Taken one line early so it names the logging call on the next line.
    const unsigned line = __LINE__ + 1;
    logger.notice("here", Metadata{});
    const auto records = delivered();
    ASSERT_EQ(records.size(), 1u);
    // The default file is fileIdOf(__FILE__) of the caller, compared with the same expression
    // here.
    EXPECT_EQ(records[0].file, fileIdOf(__FILE__));
    EXPECT_NE(records[0].function.find("CallSiteDefaultsToTheCaller"), std::string::npos) << records[0].function;
    EXPECT_EQ(records[0].line, line);
    EXPECT_EQ(records[0].metadata, Metadata{});
}

// Each entry point should stamp its own level; record i carries message i + 1. Critical also takes
// deferred metadata and a deferred source "T".
TEST_F(VortaLoggerTest, EntryPointsPassTheirLevel) {
    const VortaLogger logger = recordingLogger(sink);
    logger.trace("1");
    logger.debug("2", Metadata{{"k", "v"}});
    logger.info("3", std::nullopt, "S");
    logger.notice("4");
    logger.warning("5");
    logger.error("6");
    logger.critical("7", [] { return Metadata{}; }, [] { return "T"; });
    logger.log(LogLevel::notice, "8");
    const auto records = delivered();
    const LogLevel expected[] = {LogLevel::trace,   LogLevel::debug, LogLevel::info,     LogLevel::notice,
                                 LogLevel::warning, LogLevel::error, LogLevel::critical, LogLevel::notice};
    ASSERT_EQ(records.size(), std::size(expected));
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].level, expected[i]);
        EXPECT_EQ(records[i].message, std::to_string(i + 1));
    }
    EXPECT_EQ(records[1].metadata, (Metadata{{"k", "v"}}));
    EXPECT_EQ(records[2].source, "S");
    EXPECT_EQ(records[6].source, "T");
}

TEST_F(VortaLoggerTest, LogAtWarningIsWarningWithoutSource) {
    const VortaLogger logger = recordingLogger(sink);
    // log() at warning with a file and no source must make the same record as warning(), with the
    // source derived from the file as "VortaLogging".
    logger.log(LogLevel::warning, "same", Metadata{{"k", "v"}}, "VortaLogging/Y.cpp", "g", 9);
    logger.warning("same", Metadata{{"k", "v"}}, "VortaLogging/Y.cpp", "g", 9);
    const auto records = delivered();
    ASSERT_EQ(records.size(), 2u);
    for (const Record& record : records) {
        EXPECT_EQ(record.level, LogLevel::warning);
        EXPECT_EQ(record.message, "same");
        EXPECT_EQ(record.metadata, (Metadata{{"k", "v"}}));
        EXPECT_EQ(record.source, "VortaLogging");
        EXPECT_EQ(record.file, "VortaLogging/Y.cpp");
        EXPECT_EQ(record.function, "g");
        EXPECT_EQ(record.line, 9u);
    }
}

// Three threads log 10,000 records each as "t i". Across threads records may interleave, but each
// thread's i must arrive as 0, 1, 2… with no gap, while the levels cycle so records of every level
// share one order.
TEST_F(VortaLoggerTest, RecordsOfEachThreadArriveInTheirOrder) {
    const VortaLogger logger = recordingLogger(sink);
    constexpr int perThread = 10'000;
    const LogLevel levels[] = {LogLevel::info, LogLevel::warning, LogLevel::error};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                logger.log(levels[i % 3], [t, i] { return std::to_string(t) + " " + std::to_string(i); });
            }
        });
    }
    for (auto& thread : threads) thread.join();
    const auto records = delivered();
    ASSERT_EQ(records.size(), 3u * perThread);
    int next[3] = {0, 0, 0};
    for (const Record& record : records) {
        // Thread index is the first character, since t is 0 to 2; i follows the space.
        const int t = record.message[0] - '0';
        const int i = std::stoi(record.message.substr(2));
        ASSERT_EQ(i, next[t]) << "thread " << t;
        EXPECT_EQ(record.level, levels[i % 3]);
        ++next[t];
    }
}

TEST_F(VortaLoggerTest, SlowMessageIsNotOvertaken) {
    const VortaLogger logger = recordingLogger(sink);
    // The 10 ms message is built on the queue; the two quick records must still be delivered after
    // it.
    logger.info([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return "slow";
    });
    logger.warning("quick");
    logger.error("last");
    flushLoggingQueue();
    EXPECT_EQ(sink->messages(), (std::vector<std::string>{"slow", "quick", "last"}));
}

// The third argument shares one handler, so the level is read again at delivery. Info waits below
// warning, then the level drops to info and it passes; the second info waits, the level rises to
// error and it is dropped.
TEST_F(VortaLoggerTest, LevelChangedWhileRecordsWaitAppliesToThem) {
    // The handler's level is one setting for every logger, as the root handler's is.
    VortaLogger logger = recordingLogger(sink, LogLevel::warning, true);
    {
        QueueGate gate;
        logger.info("below, then let through");
        logger.setLogLevel(LogLevel::info);
    }
    flushLoggingQueue();
    {
        QueueGate gate;
        logger.info("at, then dropped");
        logger.setLogLevel(LogLevel::error);
    }
    // Only the first of the two records is delivered.
    EXPECT_EQ(delivered().size(), 1u);
    EXPECT_EQ(sink->messages(), std::vector<std::string>{"below, then let through"});
}

// The shortcut at the call may drop a below-level record only when nothing on the queue could
// change the level before it would be delivered: any work item, not only a record.
TEST_F(VortaLoggerTest, BelowLevelRecordWaitsBehindAnyQueuedWork) {
    VortaLogger logger = recordingLogger(sink, LogLevel::info, true);
    std::promise<void> opened;
    // A plain work item that blocks until opened: the debug record behind it must be queued, not
    // dropped, since the level is lowered to debug before the item ends.
    loggingQueue().async([gate = opened.get_future().share()] { gate.wait(); });
    logger.debug("queued behind a plain item");
    logger.setLogLevel(LogLevel::debug);
    opened.set_value();
    EXPECT_EQ(delivered().size(), 1u);
    EXPECT_EQ(sink->messages(), std::vector<std::string>{"queued behind a plain item"});

    // Idle, the shortcut holds: the record is dropped at the call and nothing of it is kept. The queue's
    // worker counts the flush's own item done only just after it has let the flush return.
    logger.setLogLevel(LogLevel::info);
    flushLoggingQueue();
    const auto idleBy = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!loggingQueue().isIdle() && std::chrono::steady_clock::now() < idleBy) std::this_thread::yield();
    // The token is captured by the deferred message; a use count of 1 after the call means the
    // closure was destroyed at the call instead of waiting on the queue.
    auto token = std::make_shared<int>(0);
    logger.debug([token] { return "dropped at the call"; });
    EXPECT_EQ(token.use_count(), 1) << "the record was queued";
    EXPECT_TRUE(loggingQueue().isIdle());
}

// A stalled handler (stderr on a pipe nobody reads) fills the queue up to its bound; the records past
// it are dropped, and once the queue moves one record tells how many, in their place.
TEST_F(VortaLoggerTest, AFullQueueDropsTheNewestRecordsAndTellsHowMany) {
    const VortaLogger logger = recordingLogger(sink, LogLevel::info);
    const std::string text(1000, 'r');
    constexpr int logged = 40'000;  // some 48 MB by the queue's estimate: more than its bound
    {
        QueueGate stalled;
        for (int i = 0; i < logged; ++i) logger.info(text);
        // Even while stalled, the queue's byte estimate never exceeds its bound.
        EXPECT_LE(detail::queuedRecordBytes.load(), detail::maxQueuedRecordBytes);
    }
    flushLoggingQueue();
    logger.info("after");
    const auto records = delivered();
    std::vector<std::string> messages;
    for (const Record& record : records) messages.push_back(record.message);
    ASSERT_GE(messages.size(), 2u);
    const auto kept = std::count(messages.begin(), messages.end(), text);
    EXPECT_GT(kept, 0);
    // Every message is a kept text, the drop report or "after": kept + 2.
    EXPECT_EQ(messages.size(), static_cast<std::size_t>(kept) + 2);
    const std::string report = messages[messages.size() - 2];
    // Report counts the texts that were not kept, logged − kept, and arrives at warning level just
    // before "after".
    EXPECT_EQ(report, "dropped " + std::to_string(logged - kept) + " records while the logging queue was full");
    EXPECT_EQ(messages.back(), "after");
    EXPECT_EQ(records[messages.size() - 2].level, LogLevel::warning);
}

// A convertible metadata value that holds a text until it is described.
struct Held {
    std::string text;
    std::string description() const { return text; }
};

// The bound counts everything a waiting record holds, whichever part carries it: 4,000 records of
// 16 KiB (64 MiB) behind a stalled handler keep at most the bound's worth, and the rest are dropped.
// Callables hide what they captured: the first maxDeferredRecords of them are kept as they are.
TEST_F(VortaLoggerTest, TheBoundCountsWhatEveryPartOfARecordCarries) {
    // 16 KiB per record, so 4,000 records carry 64 MiB in whichever part holds the text.
    const std::string text(16 * 1024, 'm');
    using Log = std::function<void(const VortaLogger&)>;
    const std::pair<const char*, Log> carriers[] = {
        {"message", [&](const VortaLogger& l) { l.info(text); }},
        {"metadata value", [&](const VortaLogger& l) { l.info("m", Metadata{{"k", text}}); }},
        {"metadata key", [&](const VortaLogger& l) { l.info("m", Metadata{{text, "v"}}); }},
        {"nested metadata", [&](const VortaLogger& l) { l.info("m", Metadata{{"k", MetadataValue::List{Metadata{{"n", text}}}}}); }},
        {"source", [&](const VortaLogger& l) { l.info("m", NoMetadata{}, text); }},
        {"deferred message", [&](const VortaLogger& l) { l.info([copy = text] { return copy; }); }},
        {"deferred metadata",
         [&](const VortaLogger& l) { l.info("m", [copy = text] { return std::optional<Metadata>(Metadata{{"k", copy}}); }); }},
        // A value described only when it is written holds whatever it holds until then.
        {"deferred convertible value",
         [&](const VortaLogger& l) { l.info("m", Metadata{{"k", MetadataValue::convertible(Held{text})}}); }},
        // A logger changed for each record: every record holds a handler of its own.
        {"the logger's metadata",
         [&](const VortaLogger& l) {
             // Each record gets a logger copy whose handler holds the text in its metadata.
             VortaLogger own = l;
             own.setMetadataEntry("k", MetadataValue(text));
             own.info("m");
         }},
        {"deferred convertible value in the logger's metadata",
         [&](const VortaLogger& l) {
             VortaLogger own = l;
             own.setMetadataEntry("k", MetadataValue::convertible(Held{text}));
             own.info("m");
         }},
        {"the logger's label",
         [&](const VortaLogger& l) { VortaLogger(text, [&](const std::string&) { return l.logger().handler().copy(); }).info("m"); }},
    };
    constexpr int logged = 4'000;
    // How many 16 KiB records fit in the bound.
    const std::size_t boundInRecords = detail::maxQueuedRecordBytes / text.size();
    for (const auto& [carrier, log] : carriers) {
        const auto records = std::make_shared<RecordSink>();
        const VortaLogger logger = recordingLogger(records, LogLevel::info);
        {
            QueueGate stalled;
            for (int i = 0; i < logged; ++i) log(logger);
            EXPECT_LE(detail::queuedRecordBytes.load(), detail::maxQueuedRecordBytes) << carrier;
        }
        flushLoggingQueue();
        // The report is queued while the first flush drains, so a second flush is needed to
        // deliver it.
        flushLoggingQueue();  // the report of the drops, queued as the queue moved
        const auto messages = records->messages();
        ASSERT_FALSE(messages.empty()) << carrier;
        // The last message is the report, and all others are kept records.
        const std::size_t kept = messages.size() - 1;
        // Carriers named "deferred" may keep up to maxDeferredRecords more, as their captured
        // sizes cannot be seen.
        EXPECT_LE(kept, boundInRecords + (std::string_view(carrier).starts_with("deferred") ? detail::maxDeferredRecords : 0))
            << carrier;
        // At least half the bound's worth must be kept, so the estimate does not drop far too
        // early.
        EXPECT_GT(kept, boundInRecords / 2) << carrier;
        EXPECT_EQ(messages.back(), "dropped " + std::to_string(logged - kept) + " records while the logging queue was full")
            << carrier;
    }
}

// The count of dropped records is told once the queue moves again, also when nothing is logged after.
TEST_F(VortaLoggerTest, DroppedRecordsAreToldWhenTheQueueDrainsWithoutAnotherRecord) {
    // Same flood as above but nothing logged after it: two flushes must still bring the report,
    // last, after the kept texts.
    const VortaLogger logger = recordingLogger(sink, LogLevel::info);
    const std::string text(1000, 'r');
    constexpr int logged = 40'000;
    {
        QueueGate stalled;
        for (int i = 0; i < logged; ++i) logger.info(text);
    }
    flushLoggingQueue();
    flushLoggingQueue();
    const auto messages = sink->messages();
    ASSERT_FALSE(messages.empty());
    const auto kept = std::count(messages.begin(), messages.end(), text);
    // Kept texts plus the one report.
    EXPECT_EQ(messages.size(), static_cast<std::size_t>(kept) + 1);
    EXPECT_EQ(messages.back(), "dropped " + std::to_string(logged - kept) + " records while the logging queue was full");
}

// A plain copy carries its own handler: level and metadata changes on it leave the original alone,
// and a cleared entry reads back as none.
TEST_F(VortaLoggerTest, CopiesAreIndependentUnlessTheHandlerIsShared) {
    const VortaLogger original = recordingLogger(sink, LogLevel::info);
    VortaLogger copy = original;
    copy.setLogLevel(LogLevel::error);
    copy.setMetadataEntry("category", MetadataValue("Copy"));
    EXPECT_EQ(original.logLevel(), LogLevel::info);
    EXPECT_EQ(original.metadataEntry("category"), std::nullopt);
    EXPECT_EQ(copy.metadataEntry("category"), MetadataValue("Copy"));
    copy.setMetadataEntry("category", std::nullopt);
    EXPECT_EQ(copy.metadataEntry("category"), std::nullopt);

    // With a shared handler, both loggers point at one handler object, so the copy's level change
    // is seen by the original.
    const VortaLogger sharedOriginal = recordingLogger(sink, LogLevel::info, true);
    VortaLogger sharedCopy = sharedOriginal;
    sharedCopy.setLogLevel(LogLevel::critical);
    EXPECT_EQ(sharedCopy.logger().handlerObject(), sharedOriginal.logger().handlerObject());
    EXPECT_EQ(sharedOriginal.logLevel(), LogLevel::critical);

    // setLogger swaps the whole logger; loggerOf and logger() both report the new label, as does a
    // fresh noopLogger().
    copy.setLogger(noopLogger());
    EXPECT_EQ(copy.logger().label(), "noop");
    EXPECT_EQ(loggerOf(copy).label(), "noop");
    EXPECT_EQ(loggerOf(noopLogger()).label(), "noop");
}

// Not shared: raising this logger's level after the call does not reach the record already queued,
// which is delivered once the gate opens.
TEST_F(VortaLoggerTest, QueuedRecordKeepsTheLoggerAsItWasAtTheCall) {
    VortaLogger logger = recordingLogger(sink, LogLevel::info);
    {
        QueueGate gate;
        logger.info("kept");
        logger.setLogLevel(LogLevel::critical);  // this logger's own copy of the handler
        // Nothing arrives while the gate holds the queue.
        EXPECT_EQ(sink->messages(), std::vector<std::string>{});
    }
    EXPECT_EQ(delivered().size(), 1u);
}

// The default dependency in tests is the no-op logger: it writes to neither stream and never
// evaluates a deferred message.
TEST(LoggerDependency, TestValueReachesNoOutput) {
    const VortaLogger logger = vx::logger();
    EXPECT_EQ(logger.logger().label(), "noop");
    EXPECT_NE(dynamic_cast<const logging::NoOpLogHandler*>(&logger.logger().handler()), nullptr);
    bool evaluated = false;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    logger.info([&] {
        evaluated = true;
        return "x";
    });
    logger.critical("to nowhere");
    flushLoggingQueue();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(evaluated);

    // Setting the dependency in a DependencyValues yields a logger whose handler object is
    // noopLogger()'s own.
    deps::DependencyValues values;
    vx::logger.set(values, VortaLogger(noopLogger()));
    EXPECT_EQ(vx::logger(values).logger().handlerObject(), noopLogger().handlerObject());
}

// Each of message, metadata, source or the sink's handler in turn throws. Only that record is
// dropped, with one stderr line naming its file and line, and the following "after" still arrives.
TEST_F(VortaLoggerTest, ThrowingPartOrHandlerDropsOnlyThatRecord) {
    enum class Thrower { message, metadata, source, handler };
    const VortaLogger logger = recordingLogger(sink);
    sink->onLog = [](const Record& record) {
        if (record.message == "handler throws") throw std::runtime_error("handler");
    };
    for (Thrower thrower : {Thrower::message, Thrower::metadata, Thrower::source, Thrower::handler}) {
        auto fail = [thrower](Thrower part) {
            if (part == thrower) throw std::runtime_error("part");
        };
        ::testing::internal::CaptureStderr();
        logger.enqueueLog(
            LogLevel::info,
            [&] { return fail(Thrower::message), thrower == Thrower::handler ? "handler throws" : "m"; },
            [&] { return fail(Thrower::metadata), Metadata{}; },
            [&] { return fail(Thrower::source), std::optional<std::string>(); }, "VortaLogging/Thrower.cpp", "f", 42);
        logger.info("after");
        flushLoggingQueue();
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "VortaLogging: dropped the record logged at VortaLogging/Thrower.cpp:42: producing or handling it "
                  "threw\n");
    }
    // Four rounds leave four "after" records and none of the throwing ones.
    EXPECT_EQ(sink->messages(), std::vector<std::string>(4, "after"));
}

}  // namespace
}  // namespace vx::testing
