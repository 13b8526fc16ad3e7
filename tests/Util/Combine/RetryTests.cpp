// Retry on the test clock: attempts are scripted test publishers (or sources
// that fail while being subscribed), and the log shows when each attempt
// started, so the waits are read off the clock.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../../platform/combine/Recorder.hpp"
#include "TestClock.hpp"
#include "Util/Combine/Ext+Publisher.hpp"
#include "Util/Combine/Retry.hpp"
#include "Util/Combine/TestPublisher.hpp"
#include "combine/Combine.hpp"
#include "combine/ImmediateScheduler.hpp"

namespace vx {
namespace {

namespace ct = combine::testing;
using combine::Completion;
using combine::Demand;
using combine::SchedulerStride;
using Err = std::string;
using Out = combine::AnyPublisher<int, Err>;
using Trigger = combine::AnyPublisher<Void, Err>;
using Test = testing::IntScript;
using V = Test::Value;
using Attempt = std::function<Out(const testing::TestClock&)>;

// An attempt scripted from the moment it is subscribed: (seconds later, what).
Attempt timed(std::vector<std::pair<double, V>> script) {
    // Script times are offsets from the clock's elapsed time when the factory calls the attempt.
    // For example, an attempt made at 1 s with {0.5, value(5)} sends 5 at 1.5 s.
    return [script](const testing::TestClock& clock) -> Out {
        std::vector<std::pair<combine::SchedulerTime, V>> events;
        const double now = clock.elapsed();
        for (const auto& [after, v] : script) events.emplace_back(clock.at(now + after), v);
        return Test(clock.scheduler, events);
    };
}
// An attempt that fails while it is being subscribed.
Attempt failsAtOnce(Err e) {
    // A Fail publisher, so the failure arrives during subscribe, before any time passes.
    return [e](const testing::TestClock&) -> Out { return anyPublisher::fail<int>(e); };
}
using testing::failure;
using testing::finished;
using testing::value;

// The clock's log is shared by the recorder and the factory, so attempts and deliveries appear in
// one time-stamped list; count counts calls of the delay function.
struct Env {
    testing::TestClock clock;
    std::shared_ptr<ct::SharedLog> log = clock.log();
    std::shared_ptr<std::int64_t> count = std::make_shared<std::int64_t>(0); // calls of the delay function

    // The k-th call makes the k-th attempt (the last one again once they run out).
    std::function<Out()> factory(std::vector<Attempt> attempts) {
        // Kept in a shared_ptr, so every copy of the returned function advances the same index.
        auto calls = std::make_shared<std::size_t>(0);
        return [attempts, calls, log = log, clock = clock] {
            log->add("attempt");
            // The index is clamped to the last attempt, so the last one is repeated once the list
            // is used up.
            return attempts[std::min((*calls)++, attempts.size() - 1)](clock);
        };
    }
    // The default waits, counting the raises of the attempt count.
    std::function<SchedulerStride(std::int64_t)> delay() {
        // Checks that n equals the number of earlier delay calls. For example, the first retry
        // asks for n = 0 and waits defaultRetryDelay(0) = 1 s, the next waits 2 s.
        return [count = count](std::int64_t n) {
            EXPECT_EQ(n, *count) << "the delay is asked for the count before it rises";
            ++*count;
            return defaultRetryDelay(n);
        };
    }
};

const std::function<bool(const Err&)> acceptAll = [](const Err&) { return true; };

// Builds a Retry with at most max retries, the counting delay, the test scheduler, the retry
// predicate and the scripted factory.
Retry<Out, Trigger> counted(Env& e, std::int64_t max, std::vector<Attempt> attempts,
                            std::function<bool(const Err&)> shouldRetry = acceptAll) {
    return Retry(max, e.delay(), e.clock.scheduler, std::move(shouldRetry), e.factory(std::move(attempts)));
}

// A case: how to build the stream from a fresh Env, the time to advance the clock to, the expected
// log, and the expected number of delay calls.
struct Case {
    const char* name;
    std::function<Out(Env&)> make;
    double advanceTo;
    ct::Log expected;
    std::int64_t count;
};

// Worked example of the second case: E1 at 0, wait 1 s, attempt at 1; E2 at 1, wait 2 s, attempt
// at 3; value 5 at 3.5. There are two delay calls. In the refused case, count 1 shows the delay
// function is called once even though no retry follows. The always and general cases do not use
// env.delay, so their count stays 0.
const Case kCases[] = {
    {"an upstream that succeeds at once",
     [](Env& e) -> Out { return counted(e, 3, {timed({{0, value(1)}, {0, value(2)}, {0, finished()}})}); }, 10,
     {"0 sub", "0 attempt", "0 1", "0 2", "0 finished"}, 0},
    {"fails twice, then succeeds after 1 s and 2 s more",
     [](Env& e) -> Out {
         return counted(e, 3, {timed({{0, failure("E1")}}), timed({{0, failure("E2")}}), timed({{0.5, value(5)}, {0.5, finished()}})});
     },
     100, {"0 sub", "0 attempt", "1 attempt", "3 attempt", "3.5 5", "3.5 finished"}, 2},
    {"always failing: four attempts, waits of 1, 2 and 4 s, then the fourth error",
     [](Env& e) -> Out {
         return counted(e, 3, {timed({{0, failure("E1")}}), timed({{0, failure("E2")}}), timed({{0, failure("E3")}}),
                               timed({{0, failure("E4")}})});
     },
     100, {"0 sub", "0 attempt", "1 attempt", "3 attempt", "7 attempt", "7 failure(E4)"}, 3},
    {"values of failed attempts stay delivered",
     [](Env& e) -> Out {
         return counted(e, 1, {timed({{0, value(1)}, {0.5, failure("E1")}}), timed({{0, value(2)}, {0, failure("E2")}})});
     },
     100, {"0 sub", "0 attempt", "0 1", "1.5 attempt", "1.5 2", "1.5 failure(E2)"}, 1},
    {"a refused error is final at once, and still counted",
     [](Env& e) -> Out {
         return counted(e, 3, {timed({{0.5, failure("refused")}})}, [](const Err& x) { return x != "refused"; });
     },
     100, {"0 sub", "0 attempt", "0.5 failure(refused)"}, 1},
    {"a maximum of 0 makes the first error final", [](Env& e) -> Out { return counted(e, 0, {timed({{2, failure("E1")}})}); },
     100, {"0 sub", "0 attempt", "2 failure(E1)"}, 0},
    {"a negative maximum too", [](Env& e) -> Out { return counted(e, -5, {failsAtOnce("E1")}); }, 100,
     {"0 sub", "0 attempt", "0 failure(E1)"}, 0},
    {"an attempt that fails while being subscribed is retried",
     [](Env& e) -> Out { return counted(e, 3, {failsAtOnce("E1"), timed({{0, value(7)}, {0, finished()}})}); }, 100,
     {"0 sub", "0 attempt", "1 attempt", "1 7", "1 finished"}, 1},
    {"always: fails twice, then 7 and the finish, never a failure",
     [](Env& e) -> Out {
         return retry::always(e.clock.scheduler,
                              e.factory({failsAtOnce("E1"), timed({{0, failure("E2")}}), timed({{0, value(7)}, {0, finished()}})})) |
                combine::setFailureType<Err>();
     },
     100, {"0 sub", "0 attempt", "1 attempt", "3 attempt", "3 7", "3 finished"}, 0},
    {"the general form fails with the trigger's failure",
     [](Env& e) -> Out {
         return Retry(e.factory({timed({{1, failure("E1")}})}), [](combine::AnyPublisher<Err, combine::Never> errors) {
             return errors | combine::setFailureType<Err>() |
                    combine::flatMap([](const Err&) { return combine::Fail<Void, Err>{"F"}; });
         });
     },
     100, {"0 sub", "0 attempt", "1 failure(F)"}, 0},
    {"the general form retries at once for each trigger value",
     [](Env& e) -> Out {
         return Retry(e.factory({timed({{1, failure("E1")}}), timed({{1, value(3)}, {1, finished()}})}),
                      [](combine::AnyPublisher<Err, combine::Never> errors) { return errors | combine::setFailureType<Err>(); });
     },
     100, {"0 sub", "0 attempt", "1 attempt", "2 3", "2 finished"}, 0},
    {"a general trigger that never completes keeps the stream open after a success",
     [](Env& e) -> Out {
         return Retry(e.factory({timed({{1, value(1)}, {1, finished()}})}),
                      [](const combine::AnyPublisher<Err, combine::Never>&) { return anyPublisher::never<Void, Err>(); });
     },
     100, {"0 sub", "0 attempt", "1 1"}, 0},
};

// Each case gets a fresh Env and a recorder writing to the same log. The final cancel stops
// anything the case left open before the next case runs.
TEST(Retry, EdgeCasesOnTheTestClock) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Env env;
        auto recorder = std::make_shared<ct::Recorder<int, Err>>(env.log, ct::Script{});
        c.make(env).subscribe(recorder);
        env.clock.advanceTo(c.advanceTo);
        EXPECT_EQ(env.log->entries(), c.expected);
        EXPECT_EQ(*env.count, c.count);
        recorder->cancel();
    }
}

// All subscriptions of one Retry value share the count, up to 3. The first subscription spends two
// retries and finishes at 3 s. The copy, subscribed at 10 s, gets E3, waits defaultRetryDelay(2) =
// 4 s, and at 14 s gets E4, which is final because the count reached 3.
TEST(Retry, OneCountForEverySubscriptionOfTheValue) {
    Env env;
    auto retrying = counted(env, 3, {timed({{0, failure("E1")}}), timed({{0, failure("E2")}}), timed({{0, finished()}}),
                                     timed({{0, failure("E3")}}), timed({{0, failure("E4")}})});
    auto first = std::make_shared<ct::Recorder<int, Err>>(env.log, ct::Script{});
    retrying.subscribe(first);
    env.clock.advanceTo(10);
    EXPECT_EQ(*env.count, 2);
    // A copy shares the count: one more retry (after 4 s), then the next error is final.
    auto copy = retrying;
    auto second = std::make_shared<ct::Recorder<int, Err>>(env.log, ct::Script{});
    copy.subscribe(second);
    env.clock.advanceTo(100);
    EXPECT_EQ(env.log->entries(), (ct::Log{"0 sub", "0 attempt", "1 attempt", "3 attempt", "3 finished", "10 sub",
                                           "10 attempt", "14 attempt", "14 failure(E4)"}));
    EXPECT_EQ(*env.count, 3);
    // At the maximum, every later error is final without a wait.
    auto third = std::make_shared<ct::Recorder<int, Err>>(env.log, ct::Script{});
    // The factory's index is past the list, so the last attempt (E4) is repeated. It fails at once
    // with no delay call, adding 3 entries for 12 in all.
    retrying.subscribe(third);
    env.clock.advanceTo(200);
    EXPECT_EQ(env.log->entries().back(), "100 failure(E4)");
    EXPECT_EQ(env.log->entries().size(), 12u);
    EXPECT_EQ(*env.count, 3);
}

// The first attempt fails during subscribe, so a 1 s wait is scheduled. Cancelling at 0.5 s must
// remove that wait and prevent any second factory call.
TEST(Retry, CancellingDuringAWaitEndsTheRetries) {
    Env env;
    auto factoryCalls = std::make_shared<int>(0);
    auto factory = env.factory({failsAtOnce("E")});
    auto retrying = Retry(3, env.delay(), env.clock.scheduler, acceptAll, std::function<Out()>([=] {
                              ++*factoryCalls;
                              return factory();
                          }));
    auto recorder = std::make_shared<ct::Recorder<int, Err>>(env.log, ct::Script{});
    retrying.subscribe(recorder);
    env.clock.advanceTo(0.5);
    recorder->cancel();
    env.clock.advanceTo(100);
    EXPECT_EQ(*factoryCalls, 1);
    EXPECT_EQ(env.log->entries(), (ct::Log{"0 sub", "0 attempt"}));
    EXPECT_EQ(env.clock.scheduler.scheduledCount(), 0u);
}

// The delay doubles from 1 s: defaultRetryDelay(n) is 2^n seconds. 2^33 s is about 8.59e18 ns,
// which fits in int64. 2^34 s would not fit, so from n = 34 on, the stride is the largest one.
TEST(Retry, TheDefaultDelaySaturatesAtTheLargestStride) {
    const auto largest = SchedulerStride::nanoseconds(std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(defaultRetryDelay(0), SchedulerStride::seconds(1));
    EXPECT_EQ(defaultRetryDelay(3), SchedulerStride::seconds(8));
    EXPECT_EQ(defaultRetryDelay(33), SchedulerStride::seconds(std::int64_t{1} << 33));
    EXPECT_EQ(defaultRetryDelay(34), largest);
    EXPECT_EQ(defaultRetryDelay(40), largest);
    EXPECT_EQ(defaultRetryDelay(std::numeric_limits<std::int64_t>::max()), largest);

    // Inside a delivery, under the count's lock: nothing throws, the wait is just very long.
    Env env;
    // Adding 40 to n gives the largest stride on the first retry, so even after 1e6 s no second
    // attempt is made.
    auto retrying = Retry(1, [](std::int64_t n) { return defaultRetryDelay(n + 40); }, env.clock.scheduler, acceptAll,
                          env.factory({failsAtOnce("E")}));
    auto recorder = std::make_shared<ct::Recorder<int, Err>>(env.log, ct::Script{});
    EXPECT_NO_THROW(retrying.subscribe(recorder));
    EXPECT_NO_THROW(env.clock.advanceBy(1e6));
    EXPECT_EQ(env.log->entries(), (ct::Log{"0 sub", "0 attempt"}));
    EXPECT_GT(env.clock.scheduler.scheduledCount(), 0u);
    recorder->cancel();
    env.clock.scheduler.run(); // the pending wait holds the clock: let it pass
    EXPECT_EQ(env.log->entries(), (ct::Log{"0 sub", "0 attempt"}));
}

// An attempt that fails (or, the last time, sends 7 and finishes) when asked
// for values; counts the attempts alive at once.
struct CountedAttempt {
    using Output = int;
    using Failure = Err;
    // Counts the Links alive at once; a Live cannot be copied, so each Link counts exactly once
    // until it is destroyed.
    struct Live {
        std::shared_ptr<std::atomic<int>> live, peak;
        Live(const Live&) = delete;
        Live(std::shared_ptr<std::atomic<int>> l, std::shared_ptr<std::atomic<int>> p) : live(l), peak(p) {
            int now = ++*live;
            int seen = peak->load();
            // Raises peak to now unless it is already at least now; on failure,
            // compare_exchange_weak reloads seen, and the loop retries.
            while (now > seen && !peak->compare_exchange_weak(seen, now)) {
            }
        }
        ~Live() { --*live; }
    };
    // Answers the first request with the whole outcome: 7 and a finish on the last attempt, a
    // failure otherwise.
    struct Link final : combine::Subscription {
        Link(const CountedAttempt& a, combine::SubscriberPtr<int, Err> s)
            : live(a.live, a.peak), subscriber(std::move(s)), last(a.last) {}
        void request(combine::Demand) override {
            // The subscriber is moved out before delivering, so a request arriving during that
            // delivery, or any later one, finds it null and does nothing.
            auto s = std::move(subscriber);
            if (!s) return;
            if (last) {
                s->receive(7);
                s->receive(Completion<Err>::finished());
            } else {
                s->receive(Completion<Err>::failure("again"));
            }
        }
        void cancel() override { subscriber = nullptr; }
        Live live;
        combine::SubscriberPtr<int, Err> subscriber;
        bool last;
    };
    std::shared_ptr<std::atomic<int>> live, peak;
    bool last;
    // Hands the subscriber a new Link that holds both the subscriber and a Live entry in the
    // counters.
    void subscribe(combine::SubscriberPtr<int, Err> s) const {
        s->receive(std::make_shared<Link>(*this, s));
    }
};

// Retries 100,000 failing attempts on the immediate scheduler, then expects the single 7 and the
// finish. It checks that at most two attempts were alive at once, that none remain, and that the
// factory calls span under 64 KiB of stack.
TEST(Retry, AlwaysOnTheImmediateSchedulerRunsManyAttemptsInConstantSpace) {
#if defined(__SANITIZE_THREAD__)
    // One thread only: nothing for the race detector, which makes the 100,000 attempts take minutes.
    GTEST_SKIP();
#endif
    constexpr int kFailures = 100'000;
    auto live = std::make_shared<std::atomic<int>>(0);
    auto peak = std::make_shared<std::atomic<int>>(0);
    auto calls = std::make_shared<int>(0);
    auto deepest = std::make_shared<std::uintptr_t>(std::numeric_limits<std::uintptr_t>::max());
    auto shallowest = std::make_shared<std::uintptr_t>(0);
    auto retrying = retry::always(combine::ImmediateScheduler::shared(), [=] {
        // The address of a local marks how deep the stack is at each factory call.
        char here;
        const auto address = reinterpret_cast<std::uintptr_t>(&here);
        *deepest = std::min(*deepest, address);
        *shallowest = std::max(*shallowest, address);
        // Call index kFailures is the 100,001st call, the only attempt marked last.
        return CountedAttempt{live, peak, (*calls)++ == kFailures};
    });
    std::vector<int> values;
    bool finished = false;
    auto handle = retrying | combine::sink([&](Completion<combine::Never>) { finished = true; },
                                           [&](int v) { values.push_back(v); });
    EXPECT_EQ(values, std::vector<int>{7});
    EXPECT_TRUE(finished);
    EXPECT_EQ(*calls, kFailures + 1);
    EXPECT_LE(peak->load(), 2);
    EXPECT_EQ(live->load(), 0);
    // Every attempt starts at about the same depth: the stack does not grow with them.
    EXPECT_LT(*shallowest - *deepest, 64u * 1024u);
}

TEST(Retry, MarkedSingleWhenItsUpstreamIs) {
    using SingleUp = combine::Just<int>;
    // Retry carries the single mark exactly when its upstream does; an erased AnyPublisher
    // upstream gives none.
    static_assert(IsSinglePublisher<Retry<combine::Publishers::SetFailureType<SingleUp, Err>, Trigger>>);
    static_assert(!IsSinglePublisher<Retry<Out, Trigger>>);
    SUCCEED();
}

} // namespace
} // namespace vx
