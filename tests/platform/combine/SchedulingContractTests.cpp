// The operator contract for the scheduling operators, on the immediate
// scheduler so that every case runs synchronously: demand, cancel in
// mid-stream, and a broken upstream whose events after its completion must be
// dropped.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Recorder.hpp"
#include "combine/Combine.hpp"
#include "combine/Schedulers.hpp"

namespace vx::combine::testing {
namespace {

using Err = std::string;
using Out = AnyPublisher<int, Err>;
using Rogue = RogueSource<int, Err>;
using Make = std::function<Out(Out)>;

// Builds a source that keeps emitting after its own finished event: value 3 and a late failure
// follow the completion. An operator that forwarded events blindly would let those two into the
// log.
Rogue makeRogue() {
    using E = Rogue::Event;
    return Rogue({E{1, {}}, E{2, {}}, E{{}, Completion<Err>::finished()}, E{3, {}},
                  E{{}, Completion<Err>::failure("late")}});
}

// Every operator in kOps schedules on this scheduler, and the logs are read as soon as drive
// returns. That reading relies on each delivery having already happened inside the send that
// caused it.
const ImmediateScheduler now;
// With a zero interval, debounce, throttle and delay have no time window to hold values in. The
// rows then differ only in how they handle demand.
const SchedulerStride zero = SchedulerStride::zero();

// One row of the contract table. It holds a label for failure messages, a function that wraps an
// upstream in the operator, and the flag that picks which expected log DemandIsPassedOrOwned
// checks.
struct Op {
    const char* name;
    Make make;
    bool ownsDemand; // asks upstream for everything and drops what nobody asked for
};

const Op kOps[] = {
    {"receiveOn", [](Out up) { return Out(up | receiveOn(now)); }, false},
    {"delay", [](Out up) { return Out(up | delay(zero, now)); }, false},
    {"debounce", [](Out up) { return Out(up | debounce(zero, now)); }, true},
    {"throttle latest", [](Out up) { return Out(up | throttle(zero, now, true)); }, true},
    {"throttle first", [](Out up) { return Out(up | throttle(zero, now, false)); }, true},
};

// Wires source, then the operator, then the recorder to one fresh subject and log, and then lets
// drive push events into the subject. The source function decides whether upstream activity is
// logged as well; probedSubject logs it.
Log run(const Op& op, const std::function<Out(std::shared_ptr<SharedLog>, PassthroughSubject<int, Err>)>& source,
        Script script, const std::function<void(PassthroughSubject<int, Err>&)>& drive) {
    auto log = std::make_shared<SharedLog>();
    PassthroughSubject<int, Err> subject;
    auto recorder = std::make_shared<Recorder<int, Err>>(log, script);
    op.make(source(log, subject)).subscribe(recorder);
    drive(subject);
    return log->entries();
}

// Wraps the subject so its subscription, demand requests and cancel go into the same log as the
// recorder's entries. These are the "up req ..." and "up cancel" lines in the expected logs.
Out probedSubject(std::shared_ptr<SharedLog> log, PassthroughSubject<int, Err> s) { return Out(probed(s, log)); }

TEST(SchedulingContract, PassesValuesAndCompletion) {
    for (const auto& op : kOps) {
        auto log = run(op, probedSubject, Script{}, [](auto& s) {
            s.send(1);
            s.send(2);
            s.send(Completion<Err>::failure("boom"));
        });
        // With a default script the upstream sees one unlimited request, and both values and the
        // failure pass through unchanged for every operator.
        EXPECT_EQ(log, (Log{"sub", "up req unlimited", "1", "2", "failure(boom)"})) << op.name;
    }
}

TEST(SchedulingContract, DemandIsPassedOrOwned) {
    for (const auto& op : kOps) {
        // Judged by the expected logs, the recorder asks for one value and then for no more, so
        // value 2 arrives with no outstanding demand.
        auto log = run(op, probedSubject, Script{Demand::max(1), Demand::none(), -1}, [](auto& s) {
            s.send(1);
            s.send(2);
            s.send(Completion<Err>::finished());
        });
        // Operators that own demand ask upstream for everything and drop 2 themselves. The others
        // pass max(1) upstream, so the subject holds 2 back. In both cases only 1 and finished
        // reach the log.
        if (op.ownsDemand)
            EXPECT_EQ(log, (Log{"sub", "up req unlimited", "1", "finished"})) << op.name << ": 2 found no demand";
        else
            EXPECT_EQ(log, (Log{"sub", "up req max(1)", "1", "finished"})) << op.name;
    }
}

TEST(SchedulingContract, CancelInMidStreamStopsEverything) {
    for (const auto& op : kOps) {
        // Per the expected log, this script cancels after the first value. The operator must pass
        // the cancel upstream, and neither 2 nor finished may follow it.
        auto log = run(op, probedSubject, Script{Demand::unlimited(), Demand::none(), 1}, [](auto& s) {
            s.send(1);
            s.send(2);
            s.send(Completion<Err>::finished());
        });
        EXPECT_EQ(log, (Log{"sub", "up req unlimited", "1", "up cancel"})) << op.name;
    }
}

// No probe wraps the source here, so the log has no "up" entries. The operator must stop at the
// first completion and drop both 3 and the late failure.
TEST(SchedulingContract, DropsEventsAfterTheCompletion) {
    for (const auto& op : kOps) {
        auto log = std::make_shared<SharedLog>();
        Rogue rogue = makeRogue();
        auto recorder = std::make_shared<Recorder<int, Err>>(log, Script{});
        op.make(Out(rogue)).subscribe(recorder);
        rogue.run();
        EXPECT_EQ(log->entries(), (Log{"sub", "1", "2", "finished"})) << op.name;
    }
}

// A TestScheduler placed ahead of the operator keeps value 1 queued until run(). Two cancels
// before that must not fail, must keep 1 from arriving later and must leave the subject with no
// subscribers.
TEST(SchedulingContract, CancelIsIdempotentAndNothingArrivesAfterIt) {
    for (const auto& op : kOps) {
        TestScheduler scheduler;
        PassthroughSubject<int, Err> subject;
        std::vector<int> got;
        Out delayed = op.make(Out(subject | receiveOn(scheduler)));
        auto handle = sinkTo(delayed, [](Completion<Err>) {}, [&](int v) { got.push_back(v); });
        subject.send(1);
        handle.cancel();
        handle.cancel();
        scheduler.run();
        EXPECT_TRUE(got.empty()) << op.name;
        EXPECT_EQ(subject.subscriberCount(), 0u) << op.name;
    }
}

} // namespace
} // namespace vx::combine::testing
