// The scripted test publisher as one table of (script, requests, clock move,
// cancel) -> the exact event log with times.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../../platform/combine/Recorder.hpp"
#include "TestClock.hpp"
#include "Util/Combine/TestPublisher.hpp"

namespace vx {
namespace {

namespace ct = combine::testing;
using combine::Completion;
using combine::Demand;
using Err = std::string;
using Publisher = testing::IntScript;
using V = Publisher::Value;

using testing::failure;
using testing::finished;
using testing::value;

// Each case runs on a fresh `TestClock` and publisher. The log is compared after one move of the
// clock.
struct Case {
    const char* name;
    // Converted with `TestClock::at`. Negative times lie before the start.
    std::vector<std::pair<double, V>> script; // (seconds from the start, what)
    // Each entry is a separate `request` call.
    std::vector<Demand> requests;            // made right after the subscription
    double advanceTo;
    bool cancelFirst;
    ct::Log expected;
};

// "requesting twice delivers everything twice": each request makes the publisher deliver its whole
// script again, so the log has every event twice, sorted by time, as in 1 2, 1 2, 2 1, 2 1, 3
// finished, 3 finished. With no request, only "0 sub" is logged.
const std::vector<Case> kCases = {
    {"events arrive by time, not by script order",
     {{10, value(1)}, {5, value(2)}, {20, finished()}}, {Demand::unlimited()}, 20, false,
     {"0 sub", "5 2", "10 1", "20 finished"}},
    {"only what is due has arrived",
     {{10, value(1)}, {5, value(2)}, {20, finished()}}, {Demand::unlimited()}, 9, false, {"0 sub", "5 2"}},
    {"equal times keep script order",
     {{3, value(1)}, {3, value(2)}, {3, finished()}, {1, value(0)}}, {Demand::unlimited()}, 3, false,
     {"0 sub", "1 0", "3 1", "3 2", "3 finished"}},
    {"an empty script sends nothing", {}, {Demand::unlimited()}, 100, false, {"0 sub"}},
    {"a failure does not stop the script",
     {{5, failure("E")}, {6, value(1)}}, {Demand::unlimited()}, 10, false, {"0 sub", "5 failure(E)", "6 1"}},
    {"two completions are both delivered",
     {{1, finished()}, {2, failure("E")}, {3, value(4)}}, {Demand::unlimited()}, 3, false,
     {"0 sub", "1 finished", "2 failure(E)", "3 4"}},
    {"a demand of one gets every value",
     {{1, value(1)}, {2, value(2)}, {3, value(3)}}, {Demand::max(1)}, 3, false, {"0 sub", "1 1", "2 2", "3 3"}},
    {"requesting twice delivers everything twice",
     {{2, value(1)}, {1, value(2)}, {3, finished()}}, {Demand::max(1), Demand::max(1)}, 3, false,
     {"0 sub", "1 2", "1 2", "2 1", "2 1", "3 finished", "3 finished"}},
    {"nothing is scheduled without a request", {{1, value(1)}, {2, finished()}}, {}, 10, false, {"0 sub"}},
    {"a cancel does not stop delivery",
     {{1, value(1)}, {2, finished()}}, {Demand::unlimited()}, 5, true, {"0 sub", "1 1", "2 finished"}},
    {"events in the past arrive at the next move of the clock",
     {{-1, value(1)}, {0, value(2)}}, {Demand::unlimited()}, 0, false, {"0 sub", "0 1", "0 2"}},
};

TEST(TestPublisher, DeliversItsScriptAsWritten) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        testing::TestClock clock;
        // Every entry is prefixed with the seconds since the clock's start, formatted with `%g`,
        // so 0.5 s appears as "0.5".
        auto log = clock.log();
        std::vector<std::pair<combine::SchedulerTime, V>> timed;
        for (const auto& [seconds, v] : c.script) timed.emplace_back(clock.at(seconds), v);
        Publisher publisher(clock.scheduler, timed);
        auto recorder = std::make_shared<ct::Recorder<int, Err>>(log, ct::Script{Demand::none()});
        publisher.subscribe(recorder);
        for (Demand d : c.requests) recorder->request(d);
        // Done before the clock moves. The "a cancel does not stop delivery" case expects the
        // events anyway.
        if (c.cancelFirst) recorder->cancel();
        // Runs everything due up to that time. Events with past times are delivered at this move.
        clock.advanceTo(c.advanceTo);
        EXPECT_EQ(log->entries(), c.expected);
        // Ends this case's subscription before the scheduler drains the remaining events.
        recorder->cancel();
        clock.scheduler.run(); // pending events hold the clock's state: let them go
    }
}

TEST(TestPublisher, EverySubscriberGetsTheWholeScriptOnItsOwn) {
    testing::TestClock clock;
    auto log = clock.log();
    using Event = Publisher::Event;
    // The events are at absolute times 2 and 4.
    auto publisher = testPublisher(clock.scheduler, std::vector<Event>{Event::valueAt(clock.at(2), 7),
                                                                       Event::finishedAt(clock.at(4))});
    auto first = std::make_shared<ct::Recorder<int, Err>>(log, ct::Script{});
    publisher.subscribe(first);
    clock.advanceTo(1);
    auto second = std::make_shared<ct::Recorder<int, Err>>(log, ct::Script{});
    // Subscribed at 1, yet it gets the same events at 2 and 4, not times shifted by its
    // subscription time.
    publisher.subscribe(second);
    clock.advanceTo(10);
    // Both were scheduled against the same clock instants.
    EXPECT_EQ(log->entries(), (ct::Log{"0 sub", "1 sub", "2 7", "2 7", "4 finished", "4 finished"}));
    // A count of zero means nothing from either subscription stays queued after the clock passes
    // 4.
    EXPECT_EQ(clock.scheduler.scheduledCount(), 0u);
}

TEST(TestPublisher, FactoriesMakeTheEventsTheyName) {
    testing::TestClock clock;
    using Event = Publisher::Event;
    const Event v = Event::valueAt(clock.at(1), 3);
    const Event f = Event::failureAt(clock.at(2), "E");
    const Event d = Event::finishedAt(clock.at(3));
    // For a value, `output()` is non-null. For a completion, `asCompletion()` is non-null and
    // `output()` is null.
    ASSERT_NE(v.value.output(), nullptr);
    EXPECT_EQ(*v.value.output(), 3);
    EXPECT_EQ(v.time, clock.at(1));
    ASSERT_NE(f.value.asCompletion(), nullptr);
    EXPECT_EQ(*f.value.asCompletion(), Completion<Err>::failure("E"));
    ASSERT_NE(d.value.asCompletion(), nullptr);
    EXPECT_EQ(*d.value.asCompletion(), Completion<Err>::finished());
    EXPECT_EQ(d.value.output(), nullptr);
    // The pair constructor keeps each time and value as given.
    Publisher fromPairs(clock.scheduler, std::vector<std::pair<combine::SchedulerTime, V>>{{clock.at(5), value(9)}});
    ASSERT_EQ(fromPairs.events().size(), 1u);
    EXPECT_EQ(fromPairs.events()[0].time, clock.at(5));
    EXPECT_EQ(*fromPairs.events()[0].value.output(), 9);
}

} // namespace
} // namespace vx
