/*
 * Tests for the wrapper that logs each reducer action together with the state change it caused,
 * with every string shown only by its length. Counter, its State and its reflected Action form a
 * small reducer, and Probe is a value that records where it was dumped. recorded() builds the
 * wrapper around a recording logger, subscribe() runs the returned effect the way a store would,
 * and drain() waits until queued log work has reached the sink. A test must call drain() before it
 * reads the sink. One test runs this binary again as a child process to check what the wrapper
 * prints to stdout.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "RecordingHandler.hpp"
#include "Util/Extensions/Redacting.hpp"
#include "VortaLogging/CategoryMetadata.hpp"
#include "VortaLogging/Reducer+VortaLogger.hpp"
#include "combine/Just.hpp"
#include "combine/PassthroughSubject.hpp"
#include "combine/Sink.hpp"
#include "reflection/Reflect.hpp"
#include "support/xvfb/ChildProcess.hpp"

namespace vx::testing {
namespace {

using reflection::AnyValue;
using reflection::EnumCase;

// Records on which thread, and whether on a reducer's log queue, it was dumped.
struct Probe {
    // Each test sets this key on its reducer's log queue, so currentSpecific finds it only while
    // code is running on that queue.
    static inline const dispatch::DispatchSpecificKey<bool> logQueueKey;
    // These are static, so every Probe instance shares them, and each test that reads them must
    // reset them first.
    static inline std::atomic<int> dumps{0};
    static inline std::atomic<bool> offQueue{false};
    // This is the thread that calls reduce. A dump on this thread counts as off the queue even
    // when the key lookup succeeds.
    static inline std::thread::id reducerThread;
    // The child print test replaces this text to check that printed dumps are escaped.
    static inline const char* description = "Probe";

    // The dumper calls this for every Probe it meets. It counts the call and sets offQueue when
    // the call is not on the marked log queue.
    std::string customDumpDescription() const {
        ++dumps;
        if (!dispatch::DispatchQueue::currentSpecific(logQueueKey) || std::this_thread::get_id() == reducerThread) {
            offQueue = true;
        }
        return description;
    }
    bool operator==(const Probe&) const = default;
};

// The defaults are the same as state(1): the name is five characters and there is one
// one-character tag, so the expected dumps show lengths 5 and 1.
struct State {
    int count = 1;
    std::string name = "Alice";
    std::vector<std::string> tags{"a"};
    bool operator==(const State&) const = default;
    // Dumps list the fields in the order they are given here.
    VX_REFLECT(State, count, name, tags)
};

// The state with the probe among its fields.
struct ProbedState {
    int count = 0;
    Probe probe;
    bool operator==(const ProbedState&) const = default;
    VX_REFLECT(ProbedState, count, probe)
};

struct Action {
    // An empty monostate means increment, a string means rename, and a pair means put(row, cell).
    std::variant<std::monostate, std::string, std::pair<std::size_t, int>> value;
    static Action increment() { return {}; }
    static Action rename(std::string name) { return {std::move(name)}; }
    static Action put(std::size_t row, int cell) { return {std::make_pair(row, cell)}; }
    // Gives the logger a case name and its values. The rename value has no label, so it dumps as a
    // bare item. The put values are labelled, so put(0, 4) prints "row: 0," and "cell: 4".
    EnumCase reflectCase() const {
        if (const auto* name = std::get_if<std::string>(&value)) return EnumCase{"rename", {{std::nullopt, *name}}};
        if (const auto* cell = std::get_if<std::pair<std::size_t, int>>(&value)) {
            return EnumCase{"put", {{"row", cell->first}, {"cell", cell->second}}};
        }
        return EnumCase{"increment", {}};
    }
};

struct Counter {
    using State = testing::State;
    using Action = testing::Action;
    // Each test can replace this factory. The default returns none, so the only effect left is the
    // logging one.
    std::function<reducer::Effect<Action>()> effect = [] { return reducer::Effect<Action>::none(); };

    // Rename sets the name and put changes nothing, which gives the "(No state changes)" text. Any
    // other action adds one to count.
    reducer::Effect<Action> reduce(State& state, const Action& action) const {
        if (const auto* name = std::get_if<std::string>(&action.value)) {
            state.name = *name;
        } else if (std::holds_alternative<std::pair<std::size_t, int>>(action.value)) {
            // Changes nothing.
        } else {
            ++state.count;
        }
        return effect();
    }
};

struct ProbedCounter {
    using State = ProbedState;
    using Action = testing::Action;
    // Ignores the action and adds one to count. Logging the state therefore dumps the Probe field
    // as well.
    reducer::Effect<Action> reduce(State& state, const Action&) const {
        ++state.count;
        return reducer::Effect<Action>::none();
    }
};

// An optional string inside a vector shows that redaction reaches nested leaves.
struct Deep {
    std::vector<std::optional<std::string>> texts;
    VX_REFLECT(Deep, texts)
};

TEST(LogDump, TextsShowOnlyTheirLengthAndRedactingValuesNothing) {
    // Each row pairs a value with its dump at indent 0. The UTF-16 row has four code units but
    // expects length 3, so the length is not a count of code units.
    const std::pair<AnyValue, std::string> rows[] = {
        {std::string("hello"), "[REDACTED]: String of length 5"},
        {std::u16string(u"e\u0301t\u00e9"), "[REDACTED]: String of length 3"},
        {Redacting<int>(3), "[REDACTED]"},
        {Deep{{std::string("secret")}}, "Deep(\n  texts: [\n    [0]: [REDACTED]: String of length 6\n  ]\n)"},
    };
    for (const auto& [value, text] : rows) EXPECT_EQ(logDump(value, 0), text);
    // The second argument is the indent: 2 puts two spaces before the text.
    EXPECT_EQ(logDump(Redacting<std::string>("x"), 2), "  [REDACTED]");
    // The two values differ, so the diff has a removed line and an added line, yet neither line
    // shows its value.
    EXPECT_EQ(logDiff(Redacting<int>(1), Redacting<int>(2)), "- [REDACTED]\n+ [REDACTED]");
}

// The defaults match State's own, so state(1) == State{}.
State state(int count, std::string name = "Alice", std::vector<std::string> tags = {"a"}) {
    return State{count, std::move(name), std::move(tags)};
}

TEST(ReducerChangeText, TheActionThenWhatChanged) {
    struct Row {
        State before;
        Action action;
        State after;
        std::string text;
    };
    // The expected text is a header, then the action dumped at indent two, then either "(No state
    // changes)" or the state with changed lines marked "-" and "+". In the fourth row the tags
    // grow from two to three: [1] keeps length 2, but its line gains a trailing comma, so it
    // appears as removed and added again.
    const Row rows[] = {
        {state(1), Action::increment(), state(1),
         "received action:\n  Action.increment\n  (No state changes)\n"},
        {state(1), Action::increment(), state(2),
         "received action:\n"
         "  Action.increment\n"
         "  State(\n"
         "-   count: 1,\n"
         "+   count: 2,\n"
         "    name: [REDACTED]: String of length 5,\n"
         "    tags: [\n"
         "      [0]: [REDACTED]: String of length 1\n"
         "    ]\n"
         "  )\n"},
        {state(1), Action::rename("Bob"), state(1, "Bob"),
         "received action:\n"
         "  Action.rename(\n"
         "    [REDACTED]: String of length 3\n"
         "  )\n"
         "  State(\n"
         "    count: 1,\n"
         "-   name: [REDACTED]: String of length 5,\n"
         "+   name: [REDACTED]: String of length 3,\n"
         "    tags: [\n"
         "      [0]: [REDACTED]: String of length 1\n"
         "    ]\n"
         "  )\n"},
        {state(1, "A", {"a", "bc"}), Action::rename("x"), state(1, "A", {"a", "xy", "z"}),
         "received action:\n"
         "  Action.rename(\n"
         "    [REDACTED]: String of length 1\n"
         "  )\n"
         "  State(\n"
         "    count: 1,\n"
         "    name: [REDACTED]: String of length 1,\n"
         "    tags: [\n"
         "      [0]: [REDACTED]: String of length 1,\n"
         "-     [1]: [REDACTED]: String of length 2\n"
         "+     [1]: [REDACTED]: String of length 2,\n"
         "+     [2]: [REDACTED]: String of length 1\n"
         "    ]\n"
         "  )\n"},
        {state(1), Action::put(0, 4), state(1),
         "received action:\n  Action.put(\n    row: 0,\n    cell: 4\n  )\n  (No state changes)\n"},
    };
    // reducerChangeText only compares the before and after it is given and never runs a reducer.
    // That is why the fourth row's action need not match its after state.
    for (const Row& row : rows) EXPECT_EQ(reducerChangeText(row.action, row.before, row.after), row.text);
}

// A reducer whose logger is a recording one.
template <class Base>
LogChangesReducer<Base> recorded(const VortaLogger& logger, Base base = {}, bool print = false) {
    // The logger dependency is overridden only while the wrapper is built, so the wrapper keeps
    // the recording logger it saw when it was constructed.
    return deps::withDependencies([&](deps::DependencyValues& values) { vx::logger.set(values, logger); },
                                  [&] { return LogChangesReducer<Base>(std::move(base), print); });
}

// Subscribes the effect as a store would; what it sent and whether it finished.
struct EffectRun {
    // The case names of the actions the effect sent, in the order they were sent.
    std::vector<std::string> actions;
    bool finished = false;
    std::optional<combine::AnyCancellable> subscription;
};
EffectRun subscribe(const reducer::Effect<Action>& effect) {
    // The callbacks share this object. The copy returned below holds only what arrived before
    // sinkTo returned, and later events update only the shared object.
    auto run = std::make_shared<EffectRun>();
    run->subscription = combine::sinkTo(
        effect, [run](auto) { run->finished = true; },
        [run](const Action& action) { run->actions.push_back(AnyValue(action).caseName().value_or("")); });
    EffectRun result = *run;
    return result;
}

template <class Base>
void drain(const LogChangesReducer<Base>& reducer) {
    // First waits for the reducer's serial log queue to finish its queued work, then flushes the
    // logging queue, so the records from that work are in the sink.
    reducer.logQueue.sync([] {});
    flushLoggingQueue();
}

using ReducerLogging = RecordingTest;

TEST_F(ReducerLogging, EachActionIsOneDebugRecordOfTheReducerCategoryAtTheFixedPosition) {
    const auto reducer = recorded<Counter>(recordingLogger(sink));
    State current = state(1);
    // The base effect is none, so the combined effect finishes at once and sends nothing.
    const EffectRun run = subscribe(reducer.reduce(current, Action::increment()));
    EXPECT_TRUE(run.finished);
    EXPECT_TRUE(run.actions.empty());
    drain(reducer);
    const std::vector<Record> records = sink->records();
    ASSERT_EQ(records.size(), 1u);
    const Record& record = records[0];
    EXPECT_EQ(record.level, LogLevel::debug);
    EXPECT_EQ(record.metadata, (Metadata{{"category", std::string(reducerCategoryWord)}}));
    EXPECT_EQ(record.metadata, LogMetadata::reducerLog());
    EXPECT_TRUE(record.file.ends_with("src/VortaLogging/Reducer+VortaLogger.cpp")) << record.file;
    // No source is given, so the source is taken as the file path up to its first slash.
    EXPECT_EQ(record.source, record.file.substr(0, record.file.find('/'))) << "none given: before the first /";
    EXPECT_EQ(record.function, "reduce(into:action:)");
    // The position is fixed inside the reducer source, not the caller's position.
    EXPECT_EQ(record.line, 61u);
    EXPECT_EQ(record.message, reducerChangeText(Action::increment(), state(1), state(2)));
}

TEST_F(ReducerLogging, AThousandActionsFromOneThreadArriveInOrder) {
    const auto reducer = recorded<Counter>(recordingLogger(sink));
    State current = state(0);
    // Count goes from 0 to 1000. Message i must show "+   count: i+1", which proves that the
    // serial queue kept the dumps in call order.
    for (int i = 0; i < 1000; ++i) subscribe(reducer.reduce(current, Action::increment()));
    drain(reducer);
    const std::vector<std::string> messages = sink->messages();
    ASSERT_EQ(messages.size(), 1000u);
    for (int i = 0; i < 1000; ++i) {
        EXPECT_NE(messages[i].find("+   count: " + std::to_string(i + 1) + ","), std::string::npos) << i;
    }
}

TEST_F(ReducerLogging, BelowTheLevelNoRecordButTheDumpRanOnTheLogQueue) {
    // A logger at info level drops debug change records.
    const auto reducer = recorded<ProbedCounter>(recordingLogger(sink, LogLevel::info));
    reducer.logQueue.setSpecific(Probe::logQueueKey, true);
    // reduce runs on this thread, so any dump made here sets offQueue.
    Probe::reducerThread = std::this_thread::get_id();
    Probe::dumps = 0;
    Probe::offQueue = false;
    ProbedState current;
    subscribe(reducer.reduce(current, Action::increment()));
    // The log queue may already have dumped by now, so no count is checked here: a dump on the
    // reducer's thread sets offQueue, whenever it runs.
    drain(reducer);
    // The record was dropped, yet the state was still dumped at least once, and only ever on the
    // log queue.
    EXPECT_TRUE(sink->records().empty());
    EXPECT_GE(Probe::dumps, 1);
    EXPECT_FALSE(Probe::offQueue);
}

// Disabled, so a normal run skips it. The print test below starts it in a child with the variable
// set.
TEST(ReducerLoggingChild, DISABLED_PrintsBelowTheLevel) {
    if (std::getenv("VX_REDUCER_PRINT_CHILD") == nullptr) GTEST_SKIP();
    auto sink = std::make_shared<RecordSink>();
    // With print on and the level at info, the record is dropped but the text should still reach
    // stdout.
    const auto reducer = recorded<Counter>(recordingLogger(sink, LogLevel::info), Counter{}, true);
    State current = state(1);
    subscribe(reducer.reduce(current, Action::increment()));
    drain(reducer);
    // A description from outside, which must not act on the terminal the dump is printed to.
    Probe::description = "\x1b]0;owned\x07\u202e";
    const auto probed = recorded<ProbedCounter>(recordingLogger(sink, LogLevel::info), ProbedCounter{}, true);
    ProbedState probedState;
    subscribe(probed.reduce(probedState, Action::increment()));
    drain(probed);
    // Aborting makes the child's exit status non-zero, which the parent checks.
    if (!sink->records().empty()) std::abort();
}

TEST(ReducerLoggingPrint, WithPrintTheTextReachesStdoutEvenWhenTheLevelDropsTheRecord) {
    // Starts this same binary, filtered to the one disabled child test, with the variable that
    // lets it run.
    test::ChildProcess child({"/proc/self/exe", "--gtest_also_run_disabled_tests",
                              "--gtest_filter=ReducerLoggingChild.DISABLED_PrintsBelowTheLevel"},
                             {"VX_REDUCER_PRINT_CHILD=1"});
    std::string out;
    while (auto line = child.readLine()) out += *line + "\n";
    const auto status = child.wait();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    const std::string expected = reducerChangeText(Action::increment(), state(1), state(2)) + "\n";
    EXPECT_NE(out.find(expected), std::string::npos) << out;
    // No raw escape byte may reach stdout. The next check expects the description to appear in
    // backslash-escaped form instead.
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
    EXPECT_NE(out.find("\\x1b]0;owned\\x07\\u202e"), std::string::npos) << out;
}

TEST_F(ReducerLogging, TheLoggingEffectFinishesAtOnceAndTheBasesEffectStillRuns) {
    Counter withEffect;
    // The base effect sends one rename, and the combined effect must both forward it and finish.
    withEffect.effect = [] { return reducer::Effect<Action>::publisher(combine::Just(Action::rename("next"))); };
    const auto reducer = recorded<Counter>(recordingLogger(sink), withEffect);
    State current = state(1);
    const EffectRun run = subscribe(reducer.reduce(current, Action::increment()));
    EXPECT_EQ(run.actions, std::vector<std::string>{"rename"});
    EXPECT_TRUE(run.finished);

    // A base effect that never ends, cancelled after subscription: the record still comes.
    combine::PassthroughSubject<Action, combine::Never> never;
    Counter endless;
    endless.effect = [never] { return reducer::Effect<Action>::publisher(never); };
    const auto logging = recorded<Counter>(recordingLogger(sink), endless);
    // While the base effect is pending, the combined effect is not finished, and cancelling it
    // must not lose the record.
    EffectRun pending = subscribe(logging.reduce(current, Action::increment()));
    EXPECT_FALSE(pending.finished);
    pending.subscription->cancel();
    drain(logging);
    drain(reducer);
    // One record comes from each wrapper's single reduce above.
    EXPECT_EQ(sink->records().size(), 2u);

    // Subscribed twice, it logs twice.
    const reducer::Effect<Action> twice = reducer.reduce(current, Action::increment());
    subscribe(twice);
    subscribe(twice);
    drain(reducer);
    EXPECT_EQ(sink->records().size(), 4u);
}

TEST(ReducerLogQueue, CopiesShareOneQueueAndEachReducerHasItsOwn) {
    const auto first = recorded<Counter>(VortaLogger(noopLogger()));
    // A copy shares the original's queue, while a wrapper built separately gets a new one.
    const LogChangesReducer<Counter> copy = first;
    const auto second = recorded<Counter>(VortaLogger(noopLogger()));
    EXPECT_EQ(copy.logQueue, first.logQueue);
    EXPECT_FALSE(second.logQueue == first.logQueue);
    for (const auto* reducer : {&first, &second}) {
        EXPECT_EQ(reducer->logQueue.label(), "com.morvane.VortaCopyTranslator.SMA.logger");
        // The queue is serial, which the in-order test depends on.
        EXPECT_TRUE(reducer->logQueue.isSerial());
        EXPECT_EQ(reducer->logQueue.qos(), dispatch::QoS::unspecified);
    }
}

TEST_F(ReducerLogging, LogChangesSetsTheLevelOfTheLoggerItBinds) {
    const VortaLogger outer = recordingLogger(sink, LogLevel::trace);
    // logChanges binds the current logger dependency and sets the given level on the reducer's own
    // logger.
    const auto quiet = deps::withDependencies([&](deps::DependencyValues& values) { vx::logger.set(values, outer); },
                                              [] { return logChanges(Counter{}, LogLevel::warning); });
    EXPECT_EQ(quiet._logger.get().logLevel(), LogLevel::warning);
    EXPECT_FALSE(quiet.print);
    State current = state(1);
    subscribe(quiet.reduce(current, Action::increment()));
    drain(quiet);
    EXPECT_TRUE(sink->records().empty()) << "debug is below warning";
    // The outer logger's level is unchanged.
    EXPECT_EQ(outer.logLevel(), LogLevel::trace) << "a value handler's level stays with the reducer's logger";
}

TEST_F(ReducerLogging, ReducersDrivenFromFourThreads) {
    constexpr int perThread = 200;
    // Threads 0 and 2 use this shared wrapper, and threads 1 and 3 each build their own.
    const auto shared = recorded<Counter>(recordingLogger(sink));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            const auto own = recorded<Counter>(recordingLogger(sink));
            const LogChangesReducer<Counter>& reducer = t % 2 ? own : shared;
            State current = state(0);
            for (int i = 0; i < perThread; ++i) subscribe(reducer.reduce(current, Action::rename(std::to_string(i))));
            // Each thread drains its own wrapper. The shared one is drained again after the joins
            // to cover both of its users.
            drain(reducer);
        });
    }
    for (auto& thread : threads) thread.join();
    drain(shared);
    // 4 × 200 = 800 records, none lost across the separate queues.
    EXPECT_EQ(sink->records().size(), 4u * perThread);
}

}  // namespace
}  // namespace vx::testing
