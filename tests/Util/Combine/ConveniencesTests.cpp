// The publisher conveniences as a table of (publisher, demand script, drive)
// -> exact event log, with synchronous sources, sources delayed on a test
// clock and cancellation in mid-stream; then the ones with owners, threads or
// several subscribers on their own.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../../platform/combine/Recorder.hpp"
#include "StreamRecorder.hpp"
#include "Util/Combine/Ext+Publisher.hpp"
#include "combine/Combine.hpp"
#include "combine/Delay.hpp"
#include "combine/DispatchQueueScheduler.hpp"
#include "combine/ReceiveOn.hpp"
#include "combine/TestScheduler.hpp"
#include "dispatch/DispatchQueue.hpp"
#include "dispatch/Runtime.hpp"

namespace vx {
namespace {

namespace ct = combine::testing;
using combine::Completion;
using combine::Demand;
using combine::Never;
using combine::SchedulerStride;
using Err = std::string;
using Out = combine::AnyPublisher<std::string, Err>;
using Log = ct::Log;

// Stands for a connectable publisher (a timer): counts its connections in the log.
struct CountingConnectable {
    using Output = int;
    using Failure = Err;

    // Null unless a test passes a log; connect and its disconnect handle then skip the log entry.
    std::shared_ptr<ct::SharedLog> log;
    // Held through shared_ptr so copies of the connectable, such as the one handed to
    // connectWhileSubscribed, count into the totals the test reads.
    std::shared_ptr<std::atomic<int>> connects = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> disconnects = std::make_shared<std::atomic<int>>(0);

    // A subscriber is handed to an Empty publisher. Only connect and its handle write to the log,
    // so the table logs show "connect" and "disconnect" but nothing from here.
    void subscribe(combine::SubscriberPtr<int, Err> s) const { combine::Empty<int, Err>{false}.subscribe(std::move(s)); }
    // Each call counts one connection and returns a handle whose action counts one disconnect. The
    // handle copies the log and counter pointers, so it may outlive this object.
    combine::AnyCancellable connect() const {
        ++*connects;
        if (log) log->add("connect");
        return combine::AnyCancellable([log = log, disconnects = disconnects] {
            ++*disconnects;
            if (log) log->add("disconnect");
        });
    }
};
// Holds because the struct has Output, Failure, subscribe and connect.
static_assert(combine::ConnectablePublisher<CountingConnectable>);

// State for one table case: a shared ordered log, the int source a, the bool subject flags used by
// negated, a test clock for delay, the recorder under test, and keep for extra subscriptions that
// must last the whole case.
struct Env {
    std::shared_ptr<ct::SharedLog> log = std::make_shared<ct::SharedLog>();
    combine::PassthroughSubject<int, Err> a;
    combine::PassthroughSubject<bool, Err> flags;
    combine::TestScheduler clock;
    std::shared_ptr<ct::Recorder<std::string, Err>> rec;
    std::vector<combine::AnyCancellable> keep;
    // Returns a callback that appends entry to the log. It captures the log's shared_ptr, so it
    // stays valid wherever a pipeline keeps it.
    std::function<void()> note(std::string entry) {
        return [log = log, entry] { log->add(entry); };
    }
    // The source as seen after one second on the test clock.
    auto delayed() { return ct::probed(a, log) | combine::delay(SchedulerStride::seconds(1), clock); }
};

// make builds the publisher and may already send to the source. drive runs after the recorder has
// subscribed. script sets the recorder's demand and when it cancels. expected is the complete log,
// including probe, hook and connect entries.
struct Case {
    const char* name;
    std::function<Out(Env&)> make;
    std::function<void(Env&)> drive;
    ct::Script script;
    Log expected;
};

// Turns every value into its text form, so each case ends as an AnyPublisher of strings.
auto str() {
    return combine::map([](auto v) { return ct::describe(v); });
}
auto pairText() {
    // Formats one pair, with "-" for a missing previous value: no previous and current 1 gives
    // "(-,1)", and previous 1 with current 2 gives "(1,2)".
    return combine::map([](const PreviousAndCurrent<int>& p) {
        return "(" + (p.previous ? std::to_string(*p.previous) : std::string("-")) + "," + std::to_string(p.current) + ")";
    });
}
// Restores Err as the failure type after ignoreErrors or mapToResult, so the result still fits
// Out.
auto err() { return combine::setFailureType<Err>(); }
Completion<Err> done() { return Completion<Err>::finished(); }
Completion<Err> boom() { return Completion<Err>::failure("boom"); }
void send(const combine::PassthroughSubject<int, Err>& s, std::initializer_list<int> values) {
    for (int v : values) s.send(v);
}
// Advances the test clock by the one-second delay used by delayed(), which releases everything
// sent to it beforehand.
void second(Env& e) { e.clock.advance(SchedulerStride::seconds(1)); }

// The default Script, used by cases in which the whole stream arrives without any further request.
const ct::Script unlimited{};
// demandOf(n) asks for at most n values at subscription and sets no cancel count. cancelAfter(n)
// asks for unlimited values and cancels after n of them.
ct::Script demandOf(Demand::Count n) { return ct::Script{Demand::max(n), Demand::none(), -1}; }
ct::Script cancelAfter(int n) { return ct::Script{Demand::unlimited(), Demand::none(), n}; }
// Drive for cases whose whole log is written during subscription.
const auto nothing = [](Env&) {};

// Logs the completion and cancel hooks only; the other hooks stay unset.
auto logged(Env& e) {
    combine::EventHooks<int, Err> hooks;
    hooks.receiveCompletion = [log = e.log](const Completion<Err>& c) { log->add("completion hook " + ct::describe(c)); };
    hooks.receiveCancel = e.note("cancel hook");
    return hooks;
}

// Every source a case starts from is erased to one type, and each convenience is applied by one named
// function: a convenience is then built once for the whole table, whichever source a case feeds it. Erasing
// only forwards the subscription, so the events are those of the source itself.
using Source = combine::AnyPublisher<int, Err>;
// probed logs the upstream's requests and cancels, as in "up req unlimited" and "up cancel".
Source up(Env& e) { return ct::probed(e.a, e.log); }
// Without a probe, so the log shows no "up" entries.
Source plain(Env& e) { return e.a; }
// Probed, then delayed by one second: the probe entries appear at subscription, but values and
// completions appear only after second(e).
Source late(Env& e) { return e.delayed(); }

Out described(Source s) { return s | str(); }
// The expected logs show a failure arriving as "finished", and values and demand passing
// unchanged.
Out errorsIgnored(Source s) { return s | ignoreErrors() | err() | str(); }
Out hooked(Source s, combine::EventHooks<int, Err> hooks, std::function<void()> termination) {
    return s | handleEvents(std::move(hooks), std::move(termination)) | str();
}
Out ended(Source s, std::function<void()> end) { return s | handleTermination(std::move(end)) | str(); }
// The connectable shares e.log, so "connect" and "disconnect" take their places among the other
// events.
Out connected(Source s, Env& e) { return s | connectWhileSubscribed(CountingConnectable{e.log}) | str(); }
// Returns a Source, not Out, so a case can pipe it further. replay subscribes to s at once, so
// values sent in make before the recorder subscribes can be kept.
Source replaying(Source s, std::int64_t size) { return s | replay(size); }
Out pairs(Source s) { return s | withPrevious() | pairText(); }
Out tenfold(Source s) {
    return s | mapErased([](int v) { return v * 10; }) | str();
}
Out allX(Source s) { return s | mapTo(std::string("x")); }
Out results(Source s, int factor) {
    // Each value arrives as a success. The expected logs show a failure arriving as a failure
    // value followed by "finished", so err() gives back a failure type that is never used.
    return s | mapToResult([factor](int v) { return v * factor; }) | err() | str();
}
Out signals(Source s, std::function<bool(int)> predicate) { return s | signalWhen(std::move(predicate)) | str(); }

// Each case's name also becomes its test name, after the instantiation below replaces every
// character that is not a letter or digit.
const Case kCases[] = {
    // the erased factories
    {"just sends its value, then finishes", [](Env&) { return Out(anyPublisher::just<Err>(5) | str()); }, nothing, unlimited,
     {"sub", "5", "finished"}},
    {"just waits for demand",
     [](Env&) { return Out(anyPublisher::just<Err>(5) | str()); }, [](Env& e) { e.rec->request(Demand::max(1)); },
     demandOf(0), {"sub", "5", "finished"}},
    {"empty finishes at once", [](Env&) { return Out(anyPublisher::empty<int, Err>() | str()); }, nothing, unlimited,
     {"sub", "finished"}},
    {"never sends nothing", [](Env&) { return Out(anyPublisher::never<int, Err>() | str()); }, nothing, unlimited, {"sub"}},
    {"fail fails at once", [](Env&) { return Out(anyPublisher::fail<int>(Err("boom")) | str()); }, nothing, unlimited,
     {"sub", "failure(boom)"}},
    // ignoreErrors
    {"ignoreErrors: a failure becomes finished", [](Env& e) { return errorsIgnored(up(e)); },
     [](Env& e) { send(e.a, {1}); e.a.send(boom()); }, unlimited, {"sub", "up req unlimited", "1", "finished"}},
    {"ignoreErrors passes values and the finish", [](Env& e) { return errorsIgnored(plain(e)); },
     [](Env& e) { send(e.a, {1, 2}); e.a.send(done()); }, unlimited, {"sub", "1", "2", "finished"}},
    {"ignoreErrors keeps demand", [](Env& e) { return errorsIgnored(up(e)); },
     [](Env& e) { send(e.a, {1, 2}); e.a.send(boom()); }, demandOf(1), {"sub", "up req max(1)", "1", "finished"}},
    {"ignoreErrors cancelled mid-stream", [](Env& e) { return errorsIgnored(up(e)); },
     [](Env& e) { send(e.a, {1, 2}); }, cancelAfter(1), {"sub", "up req unlimited", "1", "up cancel"}},
    {"ignoreErrors over a delayed source", [](Env& e) { return errorsIgnored(late(e)); },
     [](Env& e) { send(e.a, {1}); e.a.send(boom()); second(e); }, unlimited, {"sub", "up req unlimited", "1", "finished"}},
    // handleEvents with receiveTermination
    {"termination after the completion hook",
     [](Env& e) { return hooked(plain(e), logged(e), e.note("termination")); },
     [](Env& e) { send(e.a, {1}); e.a.send(done()); }, unlimited,
     {"sub", "1", "completion hook finished", "termination", "finished"}},
    {"termination after a failure",
     [](Env& e) { return hooked(plain(e), logged(e), e.note("termination")); },
     [](Env& e) { e.a.send(boom()); }, unlimited, {"sub", "completion hook failure(boom)", "termination", "failure(boom)"}},
    {"termination after the cancel hook",
     [](Env& e) { return hooked(up(e), logged(e), e.note("termination")); },
     [](Env& e) { send(e.a, {1, 2}); }, cancelAfter(1), {"sub", "up req unlimited", "1", "cancel hook", "termination", "up cancel"}},
    {"termination alone",
     [](Env& e) { return hooked(up(e), {}, e.note("termination")); },
     [](Env& e) { send(e.a, {1, 2}); }, cancelAfter(1), {"sub", "up req unlimited", "1", "termination", "up cancel"}},
    {"without termination the hooks stay",
     [](Env& e) { return hooked(plain(e), logged(e), nullptr); }, [](Env& e) { e.a.send(done()); }, unlimited,
     {"sub", "completion hook finished", "finished"}},
    {"termination on the delayed source",
     [](Env& e) { return hooked(late(e), logged(e), e.note("termination")); },
     [](Env& e) { send(e.a, {1}); e.a.send(done()); second(e); }, unlimited,
     {"sub", "up req unlimited", "1", "completion hook finished", "termination", "finished"}},
    // handleTermination
    {"handleTermination once on failure", [](Env& e) { return ended(plain(e), e.note("end")); },
     [](Env& e) { send(e.a, {1}); e.a.send(boom()); e.a.send(done()); }, unlimited, {"sub", "1", "end", "failure(boom)"}},
    {"handleTermination once on finish", [](Env& e) { return ended(plain(e), e.note("end")); },
     [](Env& e) { e.a.send(done()); }, unlimited, {"sub", "end", "finished"}},
    {"handleTermination once on cancel",
     [](Env& e) { return ended(up(e), e.note("end")); },
     [](Env& e) { send(e.a, {1, 2}); e.rec->cancel(); }, cancelAfter(1), {"sub", "up req unlimited", "1", "end", "up cancel"}},
    // connectWhileSubscribed
    {"connectWhileSubscribed connects on subscription, drops at the finish",
     [](Env& e) { return connected(plain(e), e); },
     [](Env& e) { send(e.a, {1}); e.a.send(done()); }, unlimited, {"connect", "sub", "1", "disconnect", "finished"}},
    {"connectWhileSubscribed drops at a failure",
     [](Env& e) { return connected(plain(e), e); },
     [](Env& e) { e.a.send(boom()); }, unlimited, {"connect", "sub", "disconnect", "failure(boom)"}},
    {"connectWhileSubscribed drops at a cancel mid-stream",
     [](Env& e) { return connected(up(e), e); },
     [](Env& e) { send(e.a, {1, 2}); }, cancelAfter(1), {"connect", "sub", "up req unlimited", "1", "disconnect", "up cancel"}},
    {"connectWhileSubscribed on the delayed source",
     [](Env& e) { return connected(late(e), e); },
     [](Env& e) { send(e.a, {1}); e.a.send(done()); second(e); }, unlimited,
     {"connect", "sub", "up req unlimited", "1", "disconnect", "finished"}},
    // replay
    {"replay gives the latest values first",
     [](Env& e) {
         // replay subscribes at once, so "up req unlimited" comes before the recorder's "sub".
         // With a size of 2, only 2 and 3 of the values 1, 2, 3 are kept.
         const Source replayed = replaying(up(e), 2);
         send(e.a, {1, 2, 3});
         return described(replayed);
     },
     [](Env& e) { send(e.a, {4}); e.a.send(done()); }, unlimited, {"up req unlimited", "sub", "2", "3", "4", "finished"}},
    {"replay of zero keeps nothing",
     [](Env& e) {
         // With a size of 0, the 1 sent before the recorder subscribes is not kept, and only the
         // later 2 arrives.
         const Source replayed = replaying(plain(e), 0);
         send(e.a, {1});
         return described(replayed);
     },
     [](Env& e) { send(e.a, {2}); e.a.send(done()); }, unlimited, {"sub", "2", "finished"}},
    {"replay hands out what is kept as it is asked for",
     [](Env& e) {
         // 2 and 3 are kept. The initial demand of 1 hands out 2, and the drive's request for one
         // more hands out 3.
         const Source replayed = replaying(plain(e), 2);
         send(e.a, {1, 2, 3});
         return described(replayed);
     },
     [](Env& e) { e.rec->request(Demand::max(1)); }, demandOf(1), {"sub", "2", "3"}},
    {"replay passes a failure after the kept values",
     [](Env& e) {
         // The failure arrives before the recorder subscribes. The kept 1 is handed out first,
         // then the failure.
         const Source replayed = replaying(plain(e), 5);
         send(e.a, {1});
         e.a.send(boom());
         return described(replayed);
     },
     nothing, unlimited, {"sub", "1", "failure(boom)"}},
    {"replay cancelled mid-stream ends the receiver",
     [](Env& e) { return described(replaying(up(e), 1)); }, [](Env& e) { send(e.a, {1, 2}); },
     cancelAfter(1), {"up req unlimited", "sub", "1", "up cancel"}},
    {"replay over the delayed source",
     [](Env& e) {
         // Advancing the clock delivers 1 and 2 to replay, which keeps only 2. The drive then
         // sends 3 and advances the clock, so 3 follows.
         const Source replayed = replaying(late(e), 1);
         send(e.a, {1, 2});
         second(e);
         return described(replayed);
     },
     [](Env& e) { send(e.a, {3}); second(e); }, unlimited, {"up req unlimited", "sub", "2", "3"}},
    // withPrevious
    {"withPrevious pairs each value with the one before",
     [](Env& e) { return pairs(plain(e)); }, [](Env& e) { send(e.a, {1, 2, 3}); e.a.send(done()); },
     unlimited, {"sub", "(-,1)", "(1,2)", "(2,3)", "finished"}},
    {"withPrevious passes a failure", [](Env& e) { return pairs(plain(e)); },
     [](Env& e) { send(e.a, {1}); e.a.send(boom()); }, unlimited, {"sub", "(-,1)", "failure(boom)"}},
    {"withPrevious keeps demand", [](Env& e) { return pairs(up(e)); },
     [](Env& e) { send(e.a, {1, 2, 3}); e.a.send(done()); }, demandOf(2), {"sub", "up req max(2)", "(-,1)", "(1,2)", "finished"}},
    {"withPrevious cancelled mid-stream", [](Env& e) { return pairs(up(e)); },
     [](Env& e) { send(e.a, {1, 2, 3}); }, cancelAfter(2), {"sub", "up req unlimited", "(-,1)", "(1,2)", "up cancel"}},
    {"withPrevious starts afresh for each subscriber",
     [](Env& e) {
         // paired gets an extra subscriber before the recorded one, and that subscriber sees 1.
         // The recorded subscriber still starts without a previous value, hence "(-,2)".
         const Out paired = pairs(plain(e));
         e.keep.push_back(paired | combine::sink([](auto) {}, [](auto) {})); // a subscriber before the recorded one
         send(e.a, {1});
         return paired;
     },
     [](Env& e) { send(e.a, {2, 3}); }, unlimited, {"sub", "(-,2)", "(2,3)"}},
    {"withPrevious over the delayed source", [](Env& e) { return pairs(late(e)); },
     [](Env& e) { send(e.a, {1, 2}); second(e); e.a.send(done()); second(e); }, unlimited,
     {"sub", "up req unlimited", "(-,1)", "(1,2)", "finished"}},
    // mapping shortcuts
    {"mapErased", [](Env& e) { return tenfold(plain(e)); },
     [](Env& e) { send(e.a, {1, 2}); e.a.send(boom()); }, unlimited, {"sub", "10", "20", "failure(boom)"}},
    {"mapErased cancelled mid-stream",
     [](Env& e) { return tenfold(up(e)); },
     [](Env& e) { send(e.a, {1, 2}); }, cancelAfter(1), {"sub", "up req unlimited", "10", "up cancel"}},
    {"mapTo replaces every value", [](Env& e) { return allX(plain(e)); },
     [](Env& e) { send(e.a, {1, 2}); e.a.send(done()); }, unlimited, {"sub", "x", "x", "finished"}},
    {"mapTo keeps demand and failure", [](Env& e) { return allX(up(e)); },
     [](Env& e) { send(e.a, {1, 2}); e.a.send(boom()); }, demandOf(1), {"sub", "up req max(1)", "x", "failure(boom)"}},
    {"mapTo on the delayed source", [](Env& e) { return allX(late(e)); },
     [](Env& e) { send(e.a, {1}); second(e); }, unlimited, {"sub", "up req unlimited", "x"}},
    {"mapToResult: successes, then one failure value, then finished",
     [](Env& e) { return results(plain(e), 10); },
     [](Env& e) { send(e.a, {1, 2}); e.a.send(boom()); }, unlimited, {"sub", "success(10)", "success(20)", "failure(boom)", "finished"}},
    {"mapToResult passes a finish", [](Env& e) { return results(plain(e), 10); },
     [](Env& e) { send(e.a, {1}); e.a.send(done()); }, unlimited, {"sub", "success(10)", "finished"}},
    {"mapToResult cancelled mid-stream",
     [](Env& e) { return results(up(e), 1); },
     [](Env& e) { send(e.a, {1, 2}); }, cancelAfter(1), {"sub", "up req unlimited", "success(1)", "up cancel"}},
    {"negated", [](Env& e) { return Out(e.flags | negated() | combine::map([](bool b) { return std::string(b ? "true" : "false"); })); },
     [](Env& e) { e.flags.send(true); e.flags.send(false); e.flags.send(done()); }, unlimited, {"sub", "false", "true", "finished"}},
    {"signalWhen signals the matching values",
     [](Env& e) { return signals(plain(e), [](int v) { return v % 2 == 0; }); },
     [](Env& e) { send(e.a, {1, 2, 3, 4}); e.a.send(done()); }, unlimited, {"sub", "()", "()", "finished"}},
    {"signalWhen asks again for a value that does not match",
     [](Env& e) { return signals(up(e), [](int v) { return v % 2 == 0; }); },
     [](Env& e) { send(e.a, {1, 2, 3, 4}); e.a.send(done()); }, demandOf(1),
     {"sub", "up req max(1)", "()", "finished"}},
    {"signalWhen cancelled mid-stream",
     [](Env& e) { return signals(up(e), [](int v) { return v > 1; }); },
     [](Env& e) { send(e.a, {1, 2, 3}); }, cancelAfter(1), {"sub", "up req unlimited", "()", "up cancel"}},
};

// Parameterized over kCases; each case gets a fresh Env.
class Conveniences : public ::testing::TestWithParam<Case> {};

TEST_P(Conveniences, EventLog) {
    const Case& c = GetParam();
    Env e;
    // make runs before the recorder exists, so only pipelines already subscribed, such as replay,
    // see values sent inside make.
    Out out = c.make(e);
    // The recorder writes to e.log, so its events interleave in order with the probe, hook and
    // connect entries.
    e.rec = std::make_shared<ct::Recorder<std::string, Err>>(e.log, c.script);
    out.subscribe(e.rec);
    c.drive(e);
    EXPECT_EQ(e.log->entries(), c.expected);
    e.rec->cancel(); // what a handle's release does: a stream still running lets go of everything
}

INSTANTIATE_TEST_SUITE_P(Table, Conveniences, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string name;
    // Every character that is not alphanumeric becomes '_': for example, "just sends its value,
    // then finishes" becomes "just_sends_its_value__then_finishes".
    for (char ch : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
});

TEST(Conveniences, NegativeReplayBufferIsAnError) {
    combine::PassthroughSubject<int> source;
    // replay checks its size before subscribing, so a throw leaves the source without subscribers.
    EXPECT_THROW(source | replay(-1), std::invalid_argument);
    EXPECT_EQ(source.subscriberCount(), 0u) << "nothing was subscribed";
}

// Records every event of a stream that cannot fail into a vector of texts.
struct Seen {
    // Events may arrive from several threads, so add and get both take the mutex, and get returns
    // a copy.
    std::mutex mutex;
    Log log;
    void add(std::string entry) {
        std::lock_guard lock(mutex);
        log.push_back(std::move(entry));
    }
    Log get() {
        std::lock_guard lock(mutex);
        return log;
    }
};
template <combine::Publisher P>
combine::AnyCancellable record(const P& publisher, Seen& seen) {
    return combine::sinkTo(
        publisher, [&seen](auto c) { seen.add(ct::describe(c)); }, [&seen](const auto& v) { seen.add(ct::describe(v)); });
}

TEST(Conveniences, ReplayEndsForEverybodyWhenOneSubscriberLeaves) {
    combine::PassthroughSubject<int> source;
    auto replayed = source | replay(2);
    for (int v : {1, 2, 3}) source.send(v);
    Seen a, b, c;
    auto handleA = record(replayed, a);
    auto handleB = record(replayed, b);
    EXPECT_EQ(a.get(), (Log{"2", "3"}));
    EXPECT_EQ(b.get(), (Log{"2", "3"}));
    source.send(4);
    // Cancelling a's handle ends replay's subscription to the source and finishes b as well, but a
    // itself is not told.
    handleA.cancel();
    EXPECT_EQ(source.subscriberCount(), 0u) << "the subscription to the receiver has ended";
    EXPECT_EQ(a.get(), (Log{"2", "3", "4"})) << "the one who cancelled gets no completion";
    EXPECT_EQ(b.get(), (Log{"2", "3", "4", "finished"}));
    source.send(5);
    // c subscribes after the end and gets the two kept values, 3 and 4, then "finished". 5 was
    // sent after the subscription to the source had ended, so it was never kept.
    auto handleC = record(replayed, c);
    EXPECT_EQ(c.get(), (Log{"3", "4", "finished"})) << "a later subscriber gets what was kept, then the end";
}

TEST(Conveniences, ReplayEndsForEverybodyWhenOneSubscriberCompletes) {
    combine::PassthroughSubject<int> source;
    auto replayed = source | replay(1);
    source.send(1);
    Seen a, b;
    // prefix(1) finishes after one value. That completion ends replay's subscription to the source
    // for every subscriber, so b also sees 1 and then "finished".
    auto handleA = combine::sinkTo(replayed | combine::prefix(1), [&a](auto c) { a.add(ct::describe(c)); },
                                   [&a](int v) { a.add(ct::describe(v)); });
    auto handleB = record(replayed, b);
    EXPECT_EQ(a.get(), (Log{"1", "finished"}));
    EXPECT_EQ(source.subscriberCount(), 0u);
    EXPECT_EQ(b.get(), (Log{"1", "finished"}));
}

TEST(Conveniences, ReplayLetsGoOfTheReceiverWithItsLastCopy) {
    combine::PassthroughSubject<int> source;
    {
        // replay subscribes to the source as soon as it is created, and dropping its last copy at
        // the closing brace ends that subscription.
        auto replayed = source | replay(1);
        EXPECT_EQ(source.subscriberCount(), 1u) << "subscribed at once";
    }
    EXPECT_EQ(source.subscriberCount(), 0u);
}

TEST(Conveniences, ConnectWhileSubscribedConnectsPerSubscriberAndDropsAllAtOnce) {
    // Runs once cancelling a first and once cancelling b first; the counts must match either way.
    for (const bool cancelFirst : {true, false}) {
        combine::PassthroughSubject<int> source;
        CountingConnectable connectable;
        auto connected = source | connectWhileSubscribed(connectable);
        Seen a, b;
        auto handleA = record(connected, a);
        auto handleB = record(connected, b);
        EXPECT_EQ(connectable.connects->load(), 2);
        EXPECT_EQ(connectable.disconnects->load(), 0);
        (cancelFirst ? handleA : handleB).cancel();
        EXPECT_EQ(connectable.disconnects->load(), 2) << "either cancel ends both connections";
        source.send(1);
        EXPECT_EQ((cancelFirst ? b : a).get(), (Log{"1"})) << "the other subscriber stays subscribed";
        auto handleC = record(connected, a);
        EXPECT_EQ(connectable.connects->load(), 3) << "a later subscriber connects again";
        source.sendFinished();
        EXPECT_EQ(connectable.disconnects->load(), 3);
    }
}

TEST(Conveniences, HandleTerminationDoesNotRunAgainForACancelAfterTheCompletion) {
    combine::PassthroughSubject<int> source;
    int ends = 0;
    // The first case cancels after the finish, and the second cancels twice and then sends a late
    // finish. Each must run the action only once.
    auto handle = source | handleTermination([&ends] { ++ends; }) | sink();
    source.sendFinished();
    handle.cancel();
    EXPECT_EQ(ends, 1);

    combine::PassthroughSubject<int> second;
    ends = 0;
    auto cancelled = second | handleTermination([&ends] { ++ends; }) | sink();
    cancelled.cancel();
    cancelled.cancel();
    second.sendFinished();
    EXPECT_EQ(ends, 1) << "a cancel, another cancel and a late finish: one run";
}

// True when sink() with no arguments can be piped onto P.
template <class P>
concept CanSink = requires(P p) { p | sink(); };

TEST(Conveniences, SinkIgnoresValuesAndOwnsTheSubscription) {
    combine::PassthroughSubject<int> source;
    {
        auto handle = source | sink();
        source.send(1);
        EXPECT_EQ(source.subscriberCount(), 1u);
    }
    EXPECT_EQ(source.subscriberCount(), 0u) << "releasing the handle cancels";
    static_assert(CanSink<combine::PassthroughSubject<int>>);
    static_assert(!CanSink<combine::PassthroughSubject<int, Err>>, "sink() only for streams that cannot fail");
}

TEST(Conveniences, SendSendsOneVoid) {
    combine::PassthroughSubject<Void> trigger;
    int count = 0;
    auto handle = trigger | combine::sink([&count](Void) { ++count; });
    // This one-argument send is not the local int helper above; each call delivers one Void, so
    // two calls count 2.
    send(trigger);
    send(trigger);
    EXPECT_EQ(count, 2);
    // A subject equals itself but not a second subject, even one of the same type.
    EXPECT_TRUE(trigger == trigger);
    EXPECT_FALSE(trigger == combine::PassthroughSubject<Void>()) << "subjects are equal only to themselves";
}

// Remembers the subscriber it hands on, weakly: shows whether anything still holds it.
template <combine::Publisher P>
struct Watched {
    using Output = combine::OutputOf<P>;
    using Failure = combine::FailureOf<P>;
    P inner;
    // The weak_ptr sits behind a shared_ptr, so every copy of Watched, including the one piped
    // into sinkUntilCompletion, updates the pointer the test reads.
    std::shared_ptr<std::weak_ptr<void>> subscriber = std::make_shared<std::weak_ptr<void>>();
    void subscribe(combine::SubscriberPtr<Output, Failure> s) const {
        *subscriber = s;
        inner.subscribe(std::move(s));
    }
    // True once nothing holds the subscriber any more.
    bool released() const { return subscriber->expired(); }
};
template <combine::Publisher P>
Watched<P> watched(P inner) {
    return Watched<P>{std::move(inner)};
}

TEST(Conveniences, SinkUntilCompletionKeepsItselfUntilTheSubjectFinishes) {
    combine::PassthroughSubject<int> source;
    auto watch = watched(source);
    Log seen;
    // The returned value is discarded, so the stream stays alive only if sinkUntilCompletion holds
    // on to itself.
    watch | sinkUntilCompletion([&seen](int v) { seen.push_back(std::to_string(v)); });
    source.send(1);
    source.send(2);
    EXPECT_EQ(seen, (Log{"1", "2"})) << "nothing held by the caller, still receiving";
    EXPECT_FALSE(watch.released());
    source.sendFinished();
    // 3 is sent after the finish and must not be seen.
    source.send(3);
    EXPECT_EQ(seen, (Log{"1", "2"}));
    EXPECT_TRUE(watch.released()) << "lets go at the completion";
    EXPECT_EQ(source.subscriberCount(), 0u);
}

TEST(Conveniences, SinkUntilCompletionOverJustLeavesNothing) {
    // Just delivers its value and finishes during the subscribe call itself.
    auto watch = watched(combine::Just<int>{7});
    Log seen;
    watch | sinkUntilCompletion([&seen](auto c) { seen.push_back(ct::describe(c)); },
                                [&seen](int v) { seen.push_back(std::to_string(v)); });
    EXPECT_EQ(seen, (Log{"7", "finished"}));
    EXPECT_TRUE(watch.released()) << "completed while subscribing: the handle is not kept";
}

TEST(Conveniences, SinkUntilCompletionPassesAFailure) {
    combine::PassthroughSubject<int, Err> source;
    auto watch = watched(source);
    Log seen;
    watch | sinkUntilCompletion([&seen](auto c) { seen.push_back(ct::describe(c)); },
                                [&seen](int v) { seen.push_back(std::to_string(v)); });
    source.send(1);
    source.send(boom());
    EXPECT_EQ(seen, (Log{"1", "failure(boom)"}));
    EXPECT_TRUE(watch.released());
}

TEST(Conveniences, SinkUntilCompletionRunsAStreamWithoutValuesToItsEnd) {
    // An Empty over Never finishes at once and is released. The pending subject is held until it
    // finishes.
    auto watch = watched(combine::Empty<Never, Never>{});
    watch | sinkUntilCompletion();
    EXPECT_TRUE(watch.released());
    combine::PassthroughSubject<Never> pending;
    auto pendingWatch = watched(pending);
    pendingWatch | sinkUntilCompletion();
    EXPECT_FALSE(pendingWatch.released());
    pending.sendFinished();
    EXPECT_TRUE(pendingWatch.released());
}

TEST(Conveniences, SinkUntilCompletionWhenTheEndComesFromAnotherThreadWhileSubscribing) {
    // The completion races the storing of the handle; either way nothing may stay.
    const auto scheduler = combine::DispatchQueueScheduler(dispatch::DispatchQueue::global());
    // The weak pointers are kept here so they outlive each watch and can be checked after the
    // loop.
    std::vector<std::shared_ptr<std::weak_ptr<void>>> subscribers;
    std::atomic<int> completions{0};
    for (int i = 0; i < 200; ++i) {
        // receiveOn the global queue delivers the value and the completion on another thread,
        // possibly before sinkUntilCompletion has returned.
        auto watch = watched(combine::Just<int>{i} | combine::receiveOn(scheduler));
        subscribers.push_back(watch.subscriber);
        watch | sinkUntilCompletion([&completions](auto) { ++completions; }, [](int) {});
    }
    // Polls for up to ten seconds until all 200 completions have arrived and every subscriber has
    // been released.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto allReleased = [&] {
        for (auto& s : subscribers)
            if (!s->expired()) return false;
        return true;
    };
    while ((completions.load() < 200 || !allReleased()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(completions.load(), 200);
    EXPECT_TRUE(allReleased());
}

struct Stamped {
    int value = 0;
    std::thread::id writtenOn{};
    Stamped() = default;
    explicit Stamped(int v) : value(v) {}
    Stamped(const Stamped&) = default;
    // Only assignment stamps the thread, while copy construction keeps the other object's stamp.
    // writtenOn therefore names the thread on which the property was last assigned.
    Stamped& operator=(const Stamped& other) {
        value = other.value;
        writtenOn = std::this_thread::get_id();
        return *this;
    }
};
struct Screen {
    Stamped shown;
};

TEST(Conveniences, AssignOnMainSchedulerSetsThePropertyOnTheMainThread) {
    auto screen = std::make_shared<Screen>();
    combine::PassthroughSubject<Stamped> values;
    // The handle holds screen, as the end of the test shows.
    auto handle = values | assignOnMainScheduler(&Screen::shown, screen);
    auto sent = std::make_shared<std::atomic<bool>>(false);
    // The value is sent from a global-queue thread, not the main thread.
    dispatch::DispatchQueue::global().async([values, sent] {
        values.send(Stamped(5));
        *sent = true;
    });
    // The assignment counts as done only once it has happened here, on the thread pumping the main
    // queue. writtenOn then equals this thread's id.
    EXPECT_TRUE(testing::pumpMainUntil([&] { return sent->load() && screen->shown.value == 5; }));
    EXPECT_EQ(screen->shown.writtenOn, std::this_thread::get_id());

    values.send(Stamped(6)); // on the main thread: set before send returns
    EXPECT_EQ(screen->shown.value, 6);

    // screen is reset, yet the weak pointer survives until the handle is cancelled, showing that
    // the handle alone kept the object alive.
    std::weak_ptr<Screen> weak = screen;
    screen.reset();
    EXPECT_FALSE(weak.expired()) << "the handle holds the object";
    handle.cancel();
    EXPECT_TRUE(weak.expired());
}

} // namespace
} // namespace vx
