// The fallback publisher on the test clock with scripted upstreams, and the
// collection zip: orders, completions, failures, re-entrant sends and threads.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../../platform/combine/Recorder.hpp"
#include "StreamRecorder.hpp"
#include "TestClock.hpp"
#include "Util/Combine/Ext+Publisher.hpp"
#include "Util/Combine/TestPublisher.hpp"
#include "Util/Combine/TimeoutPublisher.hpp"
#include "Util/Combine/ZipCollection.hpp"
#include "combine/Combine.hpp"

namespace vx {
namespace {

namespace ct = combine::testing;
using combine::Completion;
using combine::Demand;
using combine::SchedulerStride;
using Err = std::string;
using Ints = combine::AnyPublisher<int, Err>;
using Scripted = testing::IntScript;
using V = Scripted::Value;

using testing::failure;
using testing::finished;
using testing::value;

// ---- TimeoutPublisher ----

struct TimeoutCase {
    const char* name;
    // Times in seconds from the clock's start. The probe's entries carry the "up" prefix.
    std::vector<std::pair<double, V>> script; // the upstream, from 0
    ct::Log expected;                         // fallback 9 after 1 s
};

// "an upstream that finishes at once without a value": the finish at 0 is not passed on; 9 comes
// at 1 s, then finished. There is no "up cancel", because the upstream had already ended. "a
// failure before the interval" passes the failure with no fallback and no cancel. After a value or
// the fallback, the next entry is the end; "only the first value" shows 1 but never 2.
const TimeoutCase kTimeoutCases[] = {
    {"a value before the interval", {{0.1, value(5)}}, {"0 sub", "0 up req unlimited", "0.1 5", "0.1 up cancel", "0.1 finished"}},
    {"an upstream that never sends", {}, {"0 sub", "0 up req unlimited", "1 9", "1 up cancel", "1 finished"}},
    {"an upstream that finishes at once without a value",
     {{0, finished()}},
     {"0 sub", "0 up req unlimited", "1 9", "1 finished"}},
    {"a failure before the interval", {{0.1, failure("E")}}, {"0 sub", "0 up req unlimited", "0.1 failure(E)"}},
    {"a failure after the interval never arrives",
     {{2, failure("E")}},
     {"0 sub", "0 up req unlimited", "1 9", "1 up cancel", "1 finished"}},
    {"only the first value", {{0.5, value(1)}, {0.5, value(2)}}, {"0 sub", "0 up req unlimited", "0.5 1", "0.5 up cancel", "0.5 finished"}},
};

TEST(TimeoutPublisher, FirstValueOrTheFallback) {
    for (const auto& c : kTimeoutCases) {
        SCOPED_TRACE(c.name);
        testing::TestClock clock;
        auto log = clock.log();
        std::vector<std::pair<combine::SchedulerTime, V>> events;
        for (const auto& [at, v] : c.script) events.emplace_back(clock.at(at), v);
        // The upstream is probed into the same log, so its request and cancel appear beside the
        // delivered events.
        auto timed = ct::probed(Scripted(clock.scheduler, events), log) | withFallback(9, SchedulerStride::seconds(1), clock.scheduler);
        auto recorder = std::make_shared<ct::Recorder<int, Err>>(log, ct::Script{});
        timed.subscribe(recorder);
        // Moving to 5 passes every scripted time, including the failure at 2, which must not show.
        clock.advanceTo(5);
        EXPECT_EQ(log->entries(), c.expected);
        EXPECT_EQ(clock.scheduler.scheduledCount(), 0u) << "nothing of the subscription is left scheduled";
        recorder->cancel();
    }
}

TEST(TimeoutPublisher, OverlappingSubscriptionsRunTheirOwnTimers) {
    testing::TestClock clock;
    auto log = clock.log();
    // The upstream never sends, so every subscription ends with the fallback after its own second.
    const TimeoutPublisher timed(anyPublisher::never<int, Err>(), 9, clock.scheduler, SchedulerStride::seconds(1));
    auto first = std::make_shared<ct::Recorder<int, Err>>(log, ct::Script{});
    auto second = std::make_shared<ct::Recorder<int, Err>>(log, ct::Script{});
    auto third = std::make_shared<ct::Recorder<int, Err>>(log, ct::Script{});
    timed.subscribe(first);
    clock.advanceTo(0.5);
    timed.subscribe(second);
    clock.advanceTo(0.7);
    timed.subscribe(third);
    clock.advanceTo(0.8);
    third->cancel(); // its end leaves the others' timers alone
    // First fires at 1 and second at 1.5. Third subscribed at 0.7 but was cancelled at 0.8, so
    // nothing appears at 1.7.
    clock.advanceTo(10);
    EXPECT_EQ(log->entries(),
              (ct::Log{"0 sub", "0.5 sub", "0.7 sub", "1 9", "1 finished", "1.5 9", "1.5 finished"}));
    EXPECT_EQ(clock.scheduler.scheduledCount(), 0u);
}

TEST(TimeoutPublisher, AnEndedSubscriptionLeavesNothingScheduledAfterItsNextTick) {
    testing::TestClock clock;
    auto log = clock.log();
    auto subject = combine::PassthroughSubject<int, Err>();
    auto timed = subject | withFallback(9, SchedulerStride::seconds(1), clock.scheduler);
    auto recorder = std::make_shared<ct::Recorder<int, Err>>(log, ct::Script{});
    timed.subscribe(recorder);
    clock.advanceTo(0.3);
    // The value at 0.3 ends the subscription at once, with the fallback's timer still due at 1.
    subject.send(4);
    EXPECT_EQ(log->entries(), (ct::Log{"0 sub", "0.3 4", "0.3 finished"}));
    clock.advanceTo(1); // the cancelled tick is let go as the clock passes it
    EXPECT_EQ(clock.scheduler.scheduledCount(), 0u);
    // Zero shows that the subject's subscription was cancelled when the value arrived.
    EXPECT_EQ(subject.subscriberCount(), 0u);
}

// Marked as a single publisher whatever the upstream's type.
static_assert(IsSinglePublisher<TimeoutPublisher<Ints>>);
static_assert(IsSinglePublisher<TimeoutPublisher<combine::PassthroughSubject<int, Err>>>);

// ---- ZipCollection ----

struct ZipEnv {
    // A log without a clock, so entries carry no time prefix.
    std::shared_ptr<ct::SharedLog> log = std::make_shared<ct::SharedLog>();
    combine::PassthroughSubject<int, Err> a, b, c;
    std::vector<Ints> abc() const {
        // Each subject is probed under its own label, so its requests and cancels appear in the
        // shared log.
        return {ct::probed(a, log, "a"), ct::probed(b, log, "b"), ct::probed(c, log, "c")};
    }
};

std::string text(const std::vector<int>& array) {
    std::string out = "[";
    // For example, {1, 10, 100} becomes "[1, 10, 100]". An empty vector becomes "[]".
    for (std::size_t i = 0; i < array.size(); ++i) out += (i ? ", " : "") + std::to_string(array[i]);
    return out + "]";
}
auto asText() {
    return combine::map([](const std::vector<int>& array) { return text(array); });
}
void sendAll(const combine::PassthroughSubject<int, Err>& s, std::initializer_list<int> values) {
    for (int v : values) s.send(v);
}
// Completions go through the subject itself.
void finish(const combine::PassthroughSubject<int, Err>& s) { s.send(Completion<Err>::finished()); }
void fail(const combine::PassthroughSubject<int, Err>& s, Err e) { s.send(Completion<Err>::failure(std::move(e))); }

struct ZipCase {
    const char* name;
    // Builds the zipped publishers from a fresh `ZipEnv` for each case.
    std::function<std::vector<Ints>(ZipEnv&)> collection;
    // Runs after the subscription.
    std::function<void(ZipEnv&)> drive;
    // Handed to the recorder unchanged.
    ct::Script script;
    ct::Log expected;
};

const auto abc = [](ZipEnv& e) { return e.abc(); };
const auto quietly = [](ZipEnv& e) {
    // Unprobed, so the log shows only what the recorder receives.
    return std::vector<Ints>{Ints(e.a), Ints(e.b), Ints(e.c)};
};

// "the waiting values make the next array": a queues 1, 2; b queues 10, 20; c's 100 and 200
// complete two arrays. c's 300 and a's 3 have no partners, so nothing more follows. In "a failure
// at once", E is passed on and a and c are cancelled once each. b, which failed, is not cancelled.
// F and the later values are dropped. "a publisher that finished early" shows that a finished,
// empty publisher does not end the zip while c is still open.
const ZipCase kZipCases[] = {
    {"the first values of three", quietly,
     [](ZipEnv& e) {
         sendAll(e.a, {1});
         sendAll(e.b, {10});
         sendAll(e.a, {2});
         sendAll(e.b, {20});
         sendAll(e.c, {100});
     },
     {}, {"sub", "[1, 10, 100]"}},
    {"the waiting values make the next array", quietly,
     [](ZipEnv& e) {
         sendAll(e.a, {1, 2});
         sendAll(e.b, {10, 20});
         sendAll(e.c, {100, 200, 300});
         sendAll(e.a, {3});
     },
     {}, {"sub", "[1, 10, 100]", "[2, 20, 200]"}},
    {"collection order whatever the order of arrival", quietly,
     [](ZipEnv& e) {
         sendAll(e.c, {100});
         sendAll(e.b, {10});
         sendAll(e.a, {1});
     },
     {}, {"sub", "[1, 10, 100]"}},
    {"the finish comes once, after the last publisher's", quietly,
     [](ZipEnv& e) {
         sendAll(e.a, {1});
         finish(e.a);
         sendAll(e.b, {10, 20});
         sendAll(e.c, {100});
         finish(e.b);
         finish(e.b);
         finish(e.c);
     },
     {}, {"sub", "[1, 10, 100]", "finished"}},
    {"a publisher that finished early does not end the stream", quietly,
     [](ZipEnv& e) {
         finish(e.a);
         sendAll(e.b, {10});
         finish(e.b);
     },
     {}, {"sub"}},
    {"a failure at once; later failures and values are dropped; the others are cancelled once", abc,
     [](ZipEnv& e) {
         sendAll(e.a, {1});
         fail(e.b, "E");
         fail(e.c, "F");
         sendAll(e.a, {2});
         sendAll(e.c, {100});
     },
     {}, {"sub", "a req unlimited", "b req unlimited", "c req unlimited", "failure(E)", "a cancel", "c cancel"}},
    {"no demand still gets every array", quietly,
     [](ZipEnv& e) {
         sendAll(e.a, {1, 2});
         sendAll(e.b, {10, 20});
         sendAll(e.c, {100, 200});
     },
     {Demand::none()}, {"sub", "[1, 10, 100]", "[2, 20, 200]"}},
    {"a cancel cancels every publisher in order", abc,
     [](ZipEnv& e) {
         sendAll(e.a, {1});
         sendAll(e.b, {10});
         sendAll(e.c, {100, 200});
     },
     {Demand::unlimited(), Demand::none(), 1},
     {"sub", "a req unlimited", "b req unlimited", "c req unlimited", "[1, 10, 100]", "a cancel", "b cancel", "c cancel"}},
    {"an empty collection finishes after the subscription", [](ZipEnv&) { return std::vector<Ints>{}; }, [](ZipEnv&) {}, {},
     {"sub", "finished"}},
    {"publishers that send at once: the subscription still comes first",
     [](ZipEnv&) { return std::vector<Ints>{anyPublisher::just<Err>(1), anyPublisher::just<Err>(2)}; }, [](ZipEnv&) {}, {},
     {"sub", "[1, 2]", "finished"}},
};

TEST(ZipCollection, EdgeCases) {
    for (const auto& c : kZipCases) {
        SCOPED_TRACE(c.name);
        ZipEnv env;
        // The recorder sees the zip directly: a value before the subscription would show in the log.
        struct Texts final : combine::Subscriber<std::vector<int>, Err> {
            std::shared_ptr<ct::Recorder<std::string, Err>> to;
            void receive(combine::SubscriptionPtr s) override { to->receive(std::move(s)); }
            Demand receive(std::vector<int> v) override { return to->receive(text(v)); }
            void receive(Completion<Err> c) override { to->receive(std::move(c)); }
        };
        auto recorder = std::make_shared<ct::Recorder<std::string, Err>>(env.log, c.script);
        auto texts = std::make_shared<Texts>();
        texts->to = recorder;
        // The zip is subscribed before `drive` sends anything.
        zip(c.collection(env)).subscribe(texts);
        c.drive(env);
        EXPECT_EQ(env.log->entries(), c.expected);
        recorder->cancel();
        // After the recorder cancels, no subject keeps a subscriber, whether its subscription
        // ended by finish, failure or cancel.
        EXPECT_EQ(env.a.subscriberCount() + env.b.subscriberCount() + env.c.subscriberCount(), 0u);
    }
}

TEST(ZipCollection, ArraysAndTheEndArriveDuringTheSubscribingCall) {
    auto log = std::make_shared<ct::SharedLog>();
    auto recorder = std::make_shared<ct::Recorder<std::string, Err>>(log, ct::Script{});
    (zip(std::vector<Ints>{anyPublisher::just<Err>(1), anyPublisher::just<Err>(2)}) | asText()).subscribe(recorder);
    // Written after `subscribe` returns, so its place in the log shows that everything before it
    // happened during that call.
    log->add("returned");
    EXPECT_EQ(log->entries(), (ct::Log{"sub", "[1, 2]", "finished", "returned"}));
}

TEST(ZipCollection, TheLayersSinkGetsTheArrayOfPublishersThatSendAtOnce) {
    std::vector<std::string> arrays;
    std::vector<std::string> ends;
    // The sink takes the completion handler first and the value handler second.
    auto handle = zip(std::vector<Ints>{anyPublisher::just<Err>(1), anyPublisher::just<Err>(2)}) |
                  combine::sink([&](Completion<Err> c) { ends.push_back(ct::describe(c)); },
                                [&](std::vector<int> v) { arrays.push_back(text(v)); });
    EXPECT_EQ(arrays, std::vector<std::string>{"[1, 2]"});
    EXPECT_EQ(ends, std::vector<std::string>{"finished"});
}

TEST(ZipCollection, ASendFromInsideADeliveryComesAfterIt) {
    // Direct senders (no queue of their own), so the zip's own ordering is what is seen.
    std::vector<testing::ManualPublisher<int, Err>> sources(2);
    std::vector<std::string> log;
    // The vector is copied into the zip, but the copies share each `ManualPublisher`'s state, so
    // sends on `sources` still reach the zip.
    auto handle = zip(sources) | combine::sink([&](Completion<Err> c) { log.push_back(ct::describe(c)); },
                                               [&](std::vector<int> v) {
                                                   log.push_back("begin " + text(v));
                                                   // Values 0 to 2 trigger two more sends, and 3
                                                   // finishes both. Each nested array must begin only
                                                   // after the current one logs "end".
                                                   if (v[0] < 3) {
                                                       sources[0].send(v[0] + 1);
                                                       sources[1].send(v[0] + 1);
                                                   } else {
                                                       sources[0].finish();
                                                       sources[1].finish();
                                                   }
                                                   log.push_back("end " + text(v));
                                               });
    sources[0].send(0);
    sources[1].send(0);
    // The finish sent inside the last delivery also comes after "end [3, 3]".
    EXPECT_EQ(log, (std::vector<std::string>{"begin [0, 0]", "end [0, 0]", "begin [1, 1]", "end [1, 1]", "begin [2, 2]",
                                             "end [2, 2]", "begin [3, 3]", "end [3, 3]", "finished"}));
}

TEST(ZipCollection, EightThreadsSendingIntoEightSubjects) {
    constexpr int kThreads = 8;
    constexpr int kValues = 2000;
    // Each subject is fed by exactly one thread, so each subject's values arrive in order.
    std::vector<combine::PassthroughSubject<int, Err>> subjects(kThreads);
    // No lock of the test's own: the zip delivers one array at a time.
    std::vector<std::vector<int>> arrays;
    // Counts finish completions only. A failure would add nothing.
    int finishes = 0;
    auto handle = zip(subjects) | combine::sink([&](Completion<Err> c) { finishes += c.isFinished(); },
                                                [&](std::vector<int> v) { arrays.push_back(std::move(v)); });
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int v = 0; v < kValues; ++v) subjects[t].send(v);
            finish(subjects[t]);
        });
    }
    for (auto& t : threads) t.join();
    ASSERT_EQ(arrays.size(), static_cast<std::size_t>(kValues));
    // The i-th array must hold every subject's i-th value, which with these senders is i repeated
    // eight times.
    for (int v = 0; v < kValues; ++v) EXPECT_EQ(arrays[v], std::vector<int>(kThreads, v)) << "array " << v;
    // The eight finishes must collapse into one.
    EXPECT_EQ(finishes, 1);
}

// Zipping publishers that are single makes a single publisher. Zipping `AnyPublisher`s does not.
// In both cases the output is a `vector` of the element output.
static_assert(IsSinglePublisher<Publishers::ZipCollection<std::vector<combine::Just<int>>>>);
static_assert(!IsSinglePublisher<Publishers::ZipCollection<std::vector<Ints>>>);
static_assert(std::is_same_v<decltype(zip(std::vector<Ints>{}))::Output, std::vector<int>>);

} // namespace
} // namespace vx
