/*
 * Tests reducer change records under the root handler's process-wide level. At info level no debug
 * change record is delivered, but the action is still dumped exactly once, and only on the
 * reducer's log queue. At debug level the record arrives and shows the count going up. A
 * child-process test checks that logChanges at trace sets the process level that other loggers see
 * and that is stored.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "RootProcess.hpp"
#include "VortaLogging/Reducer+VortaLogger.hpp"
#include "combine/Sink.hpp"
#include "dependencies/WithDependencies.hpp"
#include "reflection/Reflect.hpp"

// Reducer change records under the process-wide level of the root handler.

namespace vx::testing::root {
namespace {

// A single reflected field, so the diff shows "+   value: N".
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
        // Flags any dump that is not made on the marked log queue.
        if (!dispatch::DispatchQueue::currentSpecific(onLogQueue)) elsewhere = true;
        return "Watched";
    }
};

// Watched is the action type, so each logged action dumps one Watched.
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
    // The root logger is bound only while the wrapper is built, with print off.
    const auto reducer = deps::withDependencies([&](deps::DependencyValues& values) { vx::logger.set(values, logger); },
                                                [] { return LogChangesReducer<CountReducer>(CountReducer{}, false); });
    reducer.logQueue.setSpecific(Watched::onLogQueue, true);
    persistedLogLevel().setWrappedValue(LogLevel::info);
    Count count;
    combine::sinkTo(reducer.reduce(count, Watched{}), [](auto) {}, [](const Watched&) {});
    reducer.logQueue.sync([] {});
    EXPECT_TRUE(delivered().empty());
    // Exactly one dump, of the single action, even though the record was dropped.
    EXPECT_EQ(Watched::dumps, 1);
    EXPECT_FALSE(Watched::elsewhere);

    persistedLogLevel().setWrappedValue(LogLevel::debug);
    combine::sinkTo(reducer.reduce(count, Watched{}), [](auto) {}, [](const Watched&) {});
    reducer.logQueue.sync([] {});
    ASSERT_EQ(delivered().size(), 1u);
    // The second reduce takes the value from 1 to 2.
    EXPECT_NE(sink->records()[0].message.find("+   value: 2"), std::string::npos) << sink->records()[0].message;
}


TEST(RootHandlerChild, DISABLED_LogsChangesAtTrace) {
    if (!isChild()) GTEST_SKIP();
    startLiveLogging();
    // logChanges at trace changes the process level, which an unrelated logger made afterwards
    // reports.
    const auto reducer = logChanges(CountReducer{}, LogLevel::trace);
    writeStdout(std::string("level ") + std::string(logging::name(VortaLogger("other").logLevel())) + "\n");
}


TEST_F(SuiteFile, LoggingAReducersChangesAtTraceStoresTrace) {
    const auto child = startChild("DISABLED_LogsChangesAtTrace");
    EXPECT_TRUE(child->waitForLine("level trace"));
    expectCleanExit(*child);
    // After the child exits, the suite file holds "trace".
    EXPECT_EQ(storedLevel(), plist::Value("trace"));
}


}  // namespace
}  // namespace vx::testing::root
