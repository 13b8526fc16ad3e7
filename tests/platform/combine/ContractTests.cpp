// Table of (publisher, demand script, cancel point) -> exact event log, for
// every operator family, with synchronous sources, cancellation in mid-stream
// and a broken upstream whose events after its completion must be dropped.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>

#include "Recorder.hpp"
#include "combine/Combine.hpp"

namespace vx::combine::testing {
namespace {

using Err = std::string;
using Out = AnyPublisher<std::string, Err>;
using Rogue = RogueSource<int, Err>;

// Builds a source that sends 1 and 2, then a finish, then 3, a second finish and a late failure,
// where each event gives either a value or a completion. Cases built on it expect the log to end
// at the first "finished", so a "3" or "failure(late)" in a log shows that an operator passed on
// events after completion.
Rogue makeRogue() {
    using E = Rogue::Event;
    return Rogue({E{1, {}}, E{2, {}}, E{{}, Completion<Err>::finished()}, E{3, {}},
                  E{{}, Completion<Err>::finished()}, E{{}, Completion<Err>::failure("late")}});
}

// Holds the state of one test run, made fresh for each case. The probes and the recorder share one
// log, so upstream requests and cancels interleave with downstream events in the exact order they
// happen. rec is only set after make has run, so make lambdas must not touch e.rec, while drive
// lambdas may. promise is filled by the Future case, and made counts calls of the Deferred
// factory.
struct Env {
    std::shared_ptr<SharedLog> log = std::make_shared<SharedLog>();
    PassthroughSubject<int, Err> a, b, c;
    Rogue rogue = makeRogue();
    std::shared_ptr<Recorder<std::string, Err>> rec;
    std::function<void(int)> promise;
    int made = 0;
};

// One row of the table: make builds the publisher from the env, drive pushes events after the
// recorder has subscribed, script sets the recorder's demand and cancel point, and expected is the
// whole log that results.
struct Case {
    const char* name;
    std::function<Out(Env&)> make;
    std::function<void(Env&)> drive;
    Script script;
    Log expected;
};

// Turns each value into text with describe, so every operator's output becomes the string type
// that Out needs.
auto str() {
    return map([](auto v) { return describe(v); });
}
// Joins the three latest values with commas, so the tuple (2, 10, 100) becomes "2,10,100".
auto triple() {
    return map([](const std::tuple<int, int, int>& t) {
        return describe(std::get<0>(t)) + "," + describe(std::get<1>(t)) + "," + describe(std::get<2>(t));
    });
}
Completion<Err> done() { return Completion<Err>::finished(); }
Completion<Err> boom() { return Completion<Err>::failure("boom"); }
void send(const PassthroughSubject<int, Err>& s, std::initializer_list<int> values) {
    for (int v : values) s.send(v);
}
// Lifts Just, which cannot fail, to the Err failure type, so it can be erased to Source and used
// as a flatMap inner or a catchError replacement.
auto justErr(int v) { return Just<int>{v} | setFailureType<Err>(); }

// The default script behaves as unlimited demand with no cancel, as shown by "up req unlimited" in
// the cases that use it. The third field is the number of values after which the recorder cancels,
// and -1 means it never cancels: cancelAfter(1) logs one value and then "up cancel".
const Script unlimited{};
Script demandOf(Demand::Count n) { return Script{Demand::max(n), Demand::none(), -1}; }
Script cancelAfter(int n) { return Script{Demand::unlimited(), Demand::none(), n}; }

// Every source a case starts from is erased to one type, and each operator is made from one named function:
// an operator is then built once for the whole table, whichever source a case feeds it. Erasing only forwards
// the subscription, so the events are those of the source itself.
using Source = AnyPublisher<int, Err>;
// Wraps subject a in a probe that logs its requests and cancels under "up". The overload below
// logs them under the given name, for example "a req unlimited". Sources built with plain or rogue
// add no such entries, so their cases show only downstream events.
Source up(Env& e) { return probed(e.a, e.log); }
Source up(Env& e, const PassthroughSubject<int, Err>& s, const char* name) { return probed(s, e.log, name); }
Source plain(const PassthroughSubject<int, Err>& s) { return s; }
Source rogue(Env& e) { return e.rogue; }
Source justSource(int v) { return justErr(v); }

// Each value is doubled before it becomes text, so 1 and 2 log as "2" and "4".
Out doubled(Source s) {
    return s | map([](int v) { return v * 2; }) | str();
}
Out evensOnly(Source s) {
    // Odd values map to nullopt and are dropped, so only even values reach the text stage.
    return s | compactMap([](int v) { return v % 2 ? std::nullopt : std::optional(v); }) | str();
}
Out aboveOne(Source s) {
    return s | filter([](int v) { return v > 1; }) | str();
}
// Keeps a running sum from 0, so the inputs 1, 2, 3 log as "1", "3", "6".
Out runningSum(Source s) {
    return s | scan(0, [](int acc, int v) { return acc + v; }) | str();
}
Out firstOf(Source s, int count) { return s | prefix(count) | str(); }
Out zeroFirst(Source s) { return s | prepend(0) | str(); }
Out merged(Source a, Source b) { return a | merge(std::move(b)) | str(); }
Out latestOfThree(Source a, Source b, Source c) { return a | combineLatest(std::move(b), std::move(c)) | triple(); }
Out flattened(Source s, std::function<Source(int)> inner) { return s | flatMap(std::move(inner)) | str(); }
// Any failure is replaced by a publisher that sends -1 and then finishes. A finish from upstream
// passes on unchanged.
Out caught(Source s) {
    return s | catchError([](const Err&) { return justSource(-1); }) | str();
}

const Case kCases[] = {
    // map
    {"map transforms", [](Env& e) { return doubled(up(e)); },
     [](Env& e) { send(e.a, {1, 2}); e.a.send(done()); }, unlimited,
     {"sub", "up req unlimited", "2", "4", "finished"}},
    {"map keeps downstream demand", [](Env& e) { return doubled(up(e)); },
     [](Env& e) { send(e.a, {1, 2, 3}); e.a.send(done()); }, demandOf(2),
     {"sub", "up req max(2)", "2", "4", "finished"}},
    {"map cancelled mid-stream", [](Env& e) { return doubled(up(e)); },
     [](Env& e) { send(e.a, {1, 2}); e.a.send(done()); }, cancelAfter(1),
     {"sub", "up req unlimited", "2", "up cancel"}},
    {"map drops events after completion", [](Env& e) { return doubled(rogue(e)); },
     [](Env& e) { e.rogue.run(); }, unlimited, {"sub", "2", "4", "finished"}},
    // compactMap and filter: a dropped value asks for one more
    {"compactMap asks again for a dropped value",
     [](Env& e) {
         // With demandOf(1), the value 1 is dropped and 2 uses up the single demand, so 3 and 4
         // never appear. Upstream logs only the one "up req max(1)".
         return evensOnly(up(e));
     },
     [](Env& e) { send(e.a, {1, 2, 3, 4}); e.a.send(done()); }, demandOf(1),
     {"sub", "up req max(1)", "2", "finished"}},
    {"compactMap drops events after completion",
     [](Env& e) { return evensOnly(rogue(e)); },
     [](Env& e) { e.rogue.run(); }, unlimited, {"sub", "2", "finished"}},
    {"filter", [](Env& e) { return aboveOne(plain(e.a)); },
     [](Env& e) { send(e.a, {1, 2, 3}); e.a.send(boom()); }, demandOf(2), {"sub", "2", "3", "failure(boom)"}},
    {"filter drops events after completion", [](Env& e) { return aboveOne(rogue(e)); },
     [](Env& e) { e.rogue.run(); }, unlimited, {"sub", "2", "finished"}},
    {"filter cancelled mid-stream", [](Env& e) { return aboveOne(up(e)); },
     [](Env& e) { send(e.a, {1, 2, 3}); }, cancelAfter(1), {"sub", "up req unlimited", "2", "up cancel"}},
    // scan
    {"scan accumulates", [](Env& e) { return runningSum(plain(e.a)); },
     [](Env& e) { send(e.a, {1, 2, 3}); e.a.send(done()); }, unlimited, {"sub", "1", "3", "6", "finished"}},
    {"scan cancelled mid-stream", [](Env& e) { return runningSum(up(e)); },
     [](Env& e) { send(e.a, {1, 2, 3}); }, cancelAfter(2), {"sub", "up req unlimited", "1", "3", "up cancel"}},
    {"scan drops events after completion", [](Env& e) { return runningSum(rogue(e)); },
     [](Env& e) { e.rogue.run(); }, unlimited, {"sub", "1", "3", "finished"}},
    // prefix
    {"prefix ends after its count", [](Env& e) { return firstOf(up(e), 2); },
     [](Env& e) { send(e.a, {1, 2, 3}); e.a.send(done()); }, unlimited,
     {"sub", "up req max(2)", "1", "2", "up cancel", "finished"}},
    {"prefix of zero finishes at once", [](Env& e) { return firstOf(up(e), 0); },
     [](Env& e) { send(e.a, {1}); }, unlimited, {"sub", "up cancel", "finished"}},
    {"prefix drops events after completion", [](Env& e) { return firstOf(rogue(e), 5); },
     [](Env& e) { e.rogue.run(); }, unlimited, {"sub", "1", "2", "finished"}},
    // prepend
    {"prepend comes first and waits for demand", [](Env& e) { return zeroFirst(up(e)); },
     [](Env& e) { send(e.a, {1}); e.rec->request(Demand::max(1)); e.a.send(done()); }, demandOf(1),
     {"sub", "0", "up req unlimited", "1", "finished"}},
    {"prepend drops events after completion", [](Env& e) { return zeroFirst(rogue(e)); },
     [](Env& e) { e.rogue.run(); }, unlimited, {"sub", "0", "1", "2", "finished"}},
    // merge
    {"merge interleaves and finishes with both",
     [](Env& e) { return merged(up(e, e.a, "a"), up(e, e.b, "b")); },
     [](Env& e) { e.a.send(1); e.b.send(10); e.a.send(2); e.a.send(done()); e.b.send(20); e.b.send(done()); }, unlimited,
     {"sub", "a req unlimited", "b req unlimited", "1", "10", "2", "20", "finished"}},
    {"merge fails at the first failure and cancels the other",
     [](Env& e) { return merged(up(e, e.a, "a"), up(e, e.b, "b")); },
     [](Env& e) { e.a.send(1); e.b.send(boom()); e.a.send(2); }, unlimited,
     {"sub", "a req unlimited", "b req unlimited", "1", "a cancel", "failure(boom)"}},
    {"merge keeps values beyond demand",
     [](Env& e) { return merged(plain(e.a), plain(e.b)); },
     [](Env& e) { e.a.send(1); e.b.send(2); e.rec->request(Demand::max(1)); e.a.send(done()); e.b.send(done()); },
     demandOf(1), {"sub", "1", "2", "finished"}},
    {"merge cancelled mid-stream cancels both",
     [](Env& e) { return merged(up(e, e.a, "a"), up(e, e.b, "b")); },
     [](Env& e) { e.a.send(1); e.b.send(2); }, cancelAfter(1),
     {"sub", "a req unlimited", "b req unlimited", "1", "a cancel", "b cancel"}},
    {"merge drops events after a member's completion", [](Env& e) { return merged(rogue(e), plain(e.b)); },
     [](Env& e) { e.rogue.run(); e.b.send(done()); }, unlimited, {"sub", "1", "2", "finished"}},
    // combineLatest of three
    {"combineLatest waits for all, then sends each change",
     [](Env& e) { return latestOfThree(plain(e.a), plain(e.b), plain(e.c)); },
     [](Env& e) {
         // Nothing is sent until c gives its first value, which yields "1,10,100". The next value
         // from a yields "2,10,100". a and b finish while c is still live, so c's 20 still yields
         // "2,10,20", and "finished" comes only after all three have finished.
         e.a.send(1); e.b.send(10); e.c.send(100); e.a.send(2);
         e.a.send(done()); e.b.send(done()); e.c.send(20); e.c.send(done());
     },
     unlimited, {"sub", "1,10,100", "2,10,100", "2,10,20", "finished"}},
    {"combineLatest fails with any",
     [](Env& e) { return latestOfThree(up(e, e.a, "a"), plain(e.b), up(e, e.c, "c")); },
     [](Env& e) { e.a.send(1); e.b.send(boom()); e.c.send(3); }, unlimited,
     {"sub", "a req unlimited", "c req unlimited", "a cancel", "c cancel", "failure(boom)"}},
    {"combineLatest cancelled mid-stream",
     [](Env& e) { return latestOfThree(up(e, e.a, "a"), plain(e.b), plain(e.c)); },
     [](Env& e) { e.a.send(1); e.b.send(2); e.c.send(3); e.c.send(4); }, cancelAfter(1),
     {"sub", "a req unlimited", "1,2,3", "a cancel"}},
    // flatMap
    {"flatMap merges inner publishers",
     [](Env& e) { return flattened(plain(e.a), [](int v) { return justSource(v * 10); }); },
     [](Env& e) { send(e.a, {1, 2}); e.a.send(done()); }, unlimited, {"sub", "10", "20", "finished"}},
    {"flatMap waits for inner publishers to finish",
     [](Env& e) { return flattened(plain(e.a), [b = e.b](int) { return plain(b); }); },
     [](Env& e) { e.a.send(1); e.b.send(5); e.a.send(done()); e.b.send(6); e.b.send(done()); }, unlimited,
     {"sub", "5", "6", "finished"}},
    {"flatMap keeps values beyond demand",
     [](Env& e) { return flattened(plain(e.a), [](int v) { return justSource(v * 10); }); },
     [](Env& e) { send(e.a, {1, 2}); e.rec->request(Demand::max(1)); }, demandOf(1), {"sub", "10", "20"}},
    {"flatMap fails with an inner failure",
     [](Env& e) { return flattened(up(e), [b = e.b](int) { return plain(b); }); },
     [](Env& e) { e.a.send(1); e.b.send(boom()); e.a.send(2); }, unlimited,
     {"sub", "up req unlimited", "up cancel", "failure(boom)"}},
    {"flatMap drops events after completion",
     [](Env& e) { return flattened(rogue(e), justSource); },
     [](Env& e) { e.rogue.run(); }, unlimited, {"sub", "1", "2", "finished"}},
    // catch, replaceError, setFailureType
    {"catchError continues with the handler's publisher and its demand",
     [](Env& e) { return caught(plain(e.a)); },
     [](Env& e) { e.a.send(1); e.a.send(boom()); e.rec->request(Demand::max(1)); }, demandOf(1),
     {"sub", "1", "-1", "finished"}},
    {"catchError passes on a finish", [](Env& e) { return caught(plain(e.a)); },
     [](Env& e) { e.a.send(1); e.a.send(done()); }, unlimited, {"sub", "1", "finished"}},
    {"catchError drops events after completion",
     [](Env& e) { return caught(rogue(e)); },
     [](Env& e) { e.rogue.run(); }, unlimited, {"sub", "1", "2", "finished"}},
    {"catchError cancelled mid-stream",
     [](Env& e) { return caught(up(e)); },
     [](Env& e) { send(e.a, {1, 2}); }, cancelAfter(1), {"sub", "up req unlimited", "1", "up cancel"}},
    {"replaceError", [](Env& e) { return Out(e.a | replaceError(0) | setFailureType<Err>() | str()); },
     [](Env& e) { e.a.send(1); e.a.send(boom()); }, unlimited, {"sub", "1", "0", "finished"}},
    {"setFailureType", [](Env&) { return Out(Just<int>{5} | setFailureType<Err>() | str()); }, [](Env&) {},
     unlimited, {"sub", "5", "finished"}},
    // sources
    {"Just waits for demand", [](Env&) { return Out(justErr(7) | str()); },
     [](Env& e) { e.rec->request(Demand::max(1)); }, demandOf(0), {"sub", "7", "finished"}},
    {"Empty finishes at once", [](Env&) { return Out(Empty<int, Err>{} | str()); }, [](Env&) {}, demandOf(0),
     {"sub", "finished"}},
    {"Empty may never finish", [](Env&) { return Out(Empty<int, Err>{false} | str()); }, [](Env&) {}, unlimited, {"sub"}},
    {"Fail fails at once", [](Env&) { return Out(Fail<int, Err>{"bad"} | str()); }, [](Env&) {}, demandOf(0),
     {"sub", "failure(bad)"}},
    {"Future delivers a later result",
     [](Env& e) { return Out(Future<int, Err>([&e](auto promise) { e.promise = [promise](int v) { promise(v); }; }) | str()); },
     [](Env& e) { e.promise(9); e.promise(10); }, unlimited, {"sub", "9", "finished"}},
    {"Future keeps its result for later subscribers",
     [](Env&) { return Out(Future<int, Err>([](auto promise) { promise(Completion<Err>::failure("no")); }) | str()); },
     [](Env&) {}, unlimited, {"sub", "failure(no)"}},
    {"Deferred makes a publisher per subscriber",
     [](Env& e) {
         // The factory runs at subscription time, so made becomes 1 and the log shows "1". A
         // second subscriber would make a new Just with 2.
         return Out(Deferred{[&e] { ++e.made; return justErr(e.made); }} | str());
     },
     [](Env&) {}, unlimited, {"sub", "1", "finished"}},
    {"create sends until cancelled, then runs the cancel action",
     [](Env& e) {
         // setup sends 1, 2 and 3 in one go. The recorder cancels after the second value, so "3"
         // never appears. The returned cancel action writes to the log, and the value it sends
         // after cancellation never appears either.
         return Out(create<int, Err>([log = e.log](CreateSubscriber<int, Err> s) {
                        s.send(1); s.send(2); s.send(3);
                        return [log, s] { log->add("cancel action"); s.send(4); };
                    }) |
                    str());
     },
     [](Env&) {}, cancelAfter(2), {"sub", "1", "2", "cancel action"}},
    {"create keeps values beyond demand and finishes",
     [](Env& e) {
         // Values 1 and 2 go out ahead of the single demand: "1" arrives first, and "2" and
         // "finished" follow once drive asks for five more. The 3 sent after the finish is not
         // logged, and the cancel action runs when the stream finishes, before the test's final
         // cancel.
         return Out(create<int, Err>([log = e.log](CreateSubscriber<int, Err> s) {
                        s.send(1); s.send(2); s.sendFinished(); s.send(3);
                        return [log] { log->add("cancel action"); };
                    }) |
                    str());
     },
     [](Env& e) { e.rec->request(Demand::max(5)); }, demandOf(1), {"sub", "1", "2", "finished", "cancel action"}},
    // subjects
    {"passthrough drops values without demand", [](Env& e) { return Out(e.a | str()); },
     [](Env& e) { e.a.send(1); e.rec->request(Demand::max(1)); e.a.send(2); e.a.send(3); }, demandOf(0), {"sub", "2"}},
    {"passthrough after completion gives the completion", [](Env& e) { e.a.send(boom()); return Out(e.a | str()); },
     [](Env& e) { e.a.send(1); }, unlimited, {"sub", "failure(boom)"}},
    {"current value subject: current first, newest kept without demand",
     [](Env&) {
         // The subject starts at 5, but the Deferred sends 6 just before it hands over the
         // publisher. The current value is therefore 6 at subscription time, and it is held until
         // demand of one arrives.
         CurrentValueSubject<int, Err> s(5);
         auto out = Out(s | str());
         return Out(Deferred{[s, out] { s.send(6); return out; }});
     },
     [](Env& e) { e.rec->request(Demand::max(1)); }, demandOf(0), {"sub", "6"}},
    {"replay subject: latest n, then live, then completion",
     [](Env&) {
         // A capacity of 2 keeps only 2 and 3, and the 4 sent after the finish is ignored. A late
         // subscriber therefore gets 2, 3 and then "finished".
         ReplaySubject<int, Err> s(2);
         s.send(1); s.send(2); s.send(3); s.send(done()); s.send(4);
         return Out(s | str());
     },
     [](Env&) {}, unlimited, {"sub", "2", "3", "finished"}},
};

// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Contract : public ::testing::TestWithParam<Case> {};

// The order matters: make runs before the recorder exists, drive runs only after the subscription,
// and the log is compared before the final cancel. Events caused by that cancel are therefore
// never part of the expected log.
TEST_P(Contract, EventLog) {
    const Case& c = GetParam();
    Env env;
    Out publisher = c.make(env);
    env.rec = std::make_shared<Recorder<std::string, Err>>(env.log, c.script);
    publisher.subscribe(env.rec);
    c.drive(env);
    EXPECT_EQ(env.log->entries(), c.expected);
    env.rec->cancel();
}

// gtest test names allow only letters, digits and underscores, so every other character of a case
// name becomes '_'. For example, "map transforms" becomes "map_transforms".
INSTANTIATE_TEST_SUITE_P(Operators, Contract, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string name;
    for (const char* p = info.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
});

} // namespace
} // namespace vx::combine::testing
