/*
 * Tests that DeferredFuture runs its work only when subscribed, once per subscription, on the
 * scheduler it was given. The work can take three forms: a callback that reports through a
 * promise, a function returning an optional result, and a function returning a result. The
 * deferred helper builds each form from the same outcome, so one parameterized suite can compare
 * the logged events across forms. Other tests check that the type counts as a single publisher,
 * and that cancelling one subscription cancels only that run's token while a later subscription
 * gets a fresh one. Test-scheduler cases drive the work with advance(); global-scheduler cases
 * wait on promises and on recorder event counts.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "../../platform/tasks/TestSupport.hpp"
#include "StreamRecorder.hpp"
#include "Util/Combine/DeferredFuture.hpp"
#include "Util/Combine/Dep+Scheduler.hpp"
#include "Util/Combine/Single.hpp"
#include "combine/TestScheduler.hpp"

namespace vx {
namespace {

using testing::Events;
using testing::StreamRecorder;
using testing::TestError;
using Token = std::shared_ptr<CancellationToken>;
using IntResult = Result<int, TestError>;

// The three forms of work, each giving `outcome` (the optional form gives nothing for 0).
enum class Form { promise, optional, result };

// Every run of the returned work increments runs, so tests can count executions. The outcome is
// captured by value, so each subscription reports the same one.
Publishers::DeferredFuture<int, TestError> deferred(combine::TestScheduler scheduler, Form form, std::shared_ptr<std::atomic<int>> runs,
                                                    IntResult outcome) {
    switch (form) {
        case Form::promise:
            return {scheduler, [runs, outcome](const Token&, const auto& promise) {
                        ++*runs;
                        promise(outcome);
                        // The expected logs for the promise cases hold 5 or the failure and never
                        // -1, so only the first report reaches the subscriber.
                        promise(IntResult::success(-1));  // ignored: the first report decides
                    }};
        case Form::optional:
            return Publishers::DeferredFuture(scheduler, [runs, outcome](const Token&) -> std::optional<IntResult> {
                ++*runs;
                // A success of 0 becomes nullopt, which the optionalNothingWaits case expects to
                // log only "sub", with neither a value nor a completion.
                if (outcome.successValue() && *outcome.successValue() == 0) return std::nullopt;
                return outcome;
            });
        case Form::result:
            return Publishers::DeferredFuture(scheduler, [runs, outcome](const Token&) {
                ++*runs;
                return outcome;
            });
    }
    // Reached only if form holds a value outside the three enumerators; it also gives every path a
    // return.
    throw std::logic_error("form");
}

struct FormCase {
    const char* name;
    Form form;
    IntResult outcome;
    // The expected recorder log for each subscription, e.g. {"sub", "5", "finished"}; failure
    // cases end at "failure(E)" with no "finished".
    Events delivered;
};

class DeferredFutureForms : public ::testing::TestWithParam<FormCase> {};

// No work without a subscriber; each subscription runs it once, on the scheduler.
TEST_P(DeferredFutureForms, RunOncePerSubscriptionOnTheScheduler) {
    const auto& c = GetParam();
    combine::TestScheduler scheduler;
    auto runs = std::make_shared<std::atomic<int>>(0);
    auto future = deferred(scheduler, c.form, runs, c.outcome);
    // Advancing before any subscribe shows that construction alone scheduled nothing.
    scheduler.advance();
    EXPECT_EQ(runs->load(), 0);

    for (int subscription = 1; subscription <= 2; ++subscription) {
        auto recorder = StreamRecorder<int, TestError>::make();
        future.subscribe(recorder);
        // On the second pass, runs is still 1 right after subscribe and becomes 2 only after
        // advance.
        EXPECT_EQ(runs->load(), subscription - 1) << "the work waits for the scheduler";
        scheduler.advance();
        EXPECT_EQ(runs->load(), subscription);
        EXPECT_EQ(recorder->events(), c.delivered);
        // Ending this subscription before the next pass subscribes a new recorder to the same
        // publisher.
        recorder->cancel();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, DeferredFutureForms,
    ::testing::Values(FormCase{"promiseValue", Form::promise, IntResult::success(5), {"sub", "5", "finished"}},
                      FormCase{"promiseFailure", Form::promise, IntResult::failure({"E"}), {"sub", "failure(E)"}},
                      FormCase{"optionalValue", Form::optional, IntResult::success(5), {"sub", "5", "finished"}},
                      FormCase{"optionalNothingWaits", Form::optional, IntResult::success(0), {"sub"}},
                      FormCase{"optionalFailure", Form::optional, IntResult::failure({"E"}), {"sub", "failure(E)"}},
                      FormCase{"resultValue", Form::result, IntResult::success(5), {"sub", "5", "finished"}},
                      FormCase{"resultFailure", Form::result, IntResult::failure({"E"}), {"sub", "failure(E)"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DeferredFuture, IsASinglePublisher) {
    // Compile-time checks that the type is classed as a single publisher and not as a maybe
    // publisher.
    static_assert(IsSinglePublisher<Publishers::DeferredFuture<int, TestError>>);
    static_assert(!IsMaybePublisher<Publishers::DeferredFuture<int, TestError>>);
    combine::TestScheduler scheduler;
    Publishers::Single<int, TestError> single(Publishers::DeferredFuture(scheduler, [](const Token&) { return IntResult::success(3); }));
    auto recorder = StreamRecorder<int, TestError>::make();
    single.subscribe(recorder);
    scheduler.advance();
    EXPECT_EQ(recorder->events(), (Events{"sub", "3", "finished"}));
}

// Cancelled while its work runs, the work sees its token cancelled (and its
// observers run on the cancelling thread); what it reports then is dropped. A later
// subscription has its own token: it runs and completes.
TEST(DeferredFuture, ACancelDuringTheWorkReachesItsTokenOnly) {
    // started signals that the first run is inside the work; cancelled, read through release,
    // holds the work until the test has cancelled; firstReported signals that the first run has
    // called its promise.
    std::promise<void> started, cancelled, firstReported;
    auto release = cancelled.get_future().share();
    std::atomic<bool> sawCancel{false};
    std::thread::id observerThread;
    std::atomic<int> call{0};
    Publishers::DeferredFuture<int, TestError> future(
        VXScheduler::global(), [&](const Token& token, const Publishers::DeferredFuture<int, TestError>::Promise& promise) {
            // call++ == 0 is true only for the first run; later runs take the plain path, which
            // expects an uncancelled token.
            if (call++ == 0) {
                token->onCancel([&] { observerThread = std::this_thread::get_id(); });
                started.set_value();
                // Blocking here keeps the first run inside its work while the test calls cancel,
                // so the cancel lands mid-work.
                release.wait();
                sawCancel = token->isCancelled();
                promise(IntResult::success(1));
                firstReported.set_value();
                return;
            }
            EXPECT_FALSE(token->isCancelled());
            promise(IntResult::success(2));
        });

    auto first = StreamRecorder<int, TestError>::make();
    future.subscribe(first);
    started.get_future().wait();
    first->cancel();
    // The onCancel observer recorded the id of the thread that ran it; this checks that it is the
    // test thread that called cancel().
    EXPECT_EQ(observerThread, std::this_thread::get_id());
    cancelled.set_value();
    // Waiting until the first run has reported 1 lets the later check that first logged only "sub"
    // show that the report was dropped.
    firstReported.get_future().wait();

    auto second = StreamRecorder<int, TestError>::make();
    future.subscribe(second);
    // ASSERT stops the test if "sub", "2" and "finished" do not all arrive.
    ASSERT_TRUE(second->waitForEvents(3));
    EXPECT_EQ(second->events(), (Events{"sub", "2", "finished"}));
    EXPECT_TRUE(sawCancel);
    EXPECT_EQ(first->events(), (Events{"sub"}));
}

// The same on the test scheduler, where the work itself cancels its subscription.
TEST(DeferredFuture, OnTheTestSchedulerACancelledSubscriptionLeavesTheNextOneAlone) {
    combine::TestScheduler scheduler;
    std::shared_ptr<StreamRecorder<int, TestError>> current;
    std::vector<bool> tokenCancelled;
    auto future = Publishers::DeferredFuture(scheduler, [&](const Token& token) {
        // Only on the first run does the work cancel its own subscription, so the token read on
        // the next line is already cancelled; the second run leaves its token alone.
        if (tokenCancelled.empty()) current->cancel();
        tokenCancelled.push_back(token->isCancelled());
        // The value is the run count: 1 for the first run, whose report is dropped, and 2 for the
        // second, the "2" in second's log.
        return IntResult::success(int(tokenCancelled.size()));
    });
    auto first = current = StreamRecorder<int, TestError>::make();
    future.subscribe(first);
    scheduler.advance();
    auto second = current = StreamRecorder<int, TestError>::make();
    future.subscribe(second);
    scheduler.advance();
    EXPECT_EQ(tokenCancelled, (std::vector<bool>{true, false}));
    EXPECT_EQ(first->events(), (Events{"sub"}));
    EXPECT_EQ(second->events(), (Events{"sub", "2", "finished"}));
}

// Each subscription runs the work once, on a global-queue thread; none ran before.
TEST(DeferredFuture, RunsItsWorkOncePerSubscriptionOnTheGlobalQueue) {
    std::atomic<int> runs{0}, offTheGlobalQueue{0};
    auto future = Publishers::DeferredFuture(VXScheduler::global(), [&](const Token&) {
        // Any run off a global-queue thread is counted, and the total must stay 0.
        if (!tasks::testing::onGlobalQueueThread()) ++offTheGlobalQueue;
        // ++runs makes each value equal to its subscription number, 1 and then 2, matching
        // to_string(subscription).
        return IntResult::success(++runs);
    });
    for (int subscription = 1; subscription <= 2; ++subscription) {
        auto recorder = StreamRecorder<int, TestError>::make();
        future.subscribe(recorder);
        ASSERT_TRUE(recorder->waitForEvents(3));
        EXPECT_EQ(recorder->events(), (Events{"sub", std::to_string(subscription), "finished"}));
    }
    EXPECT_EQ(runs.load(), 2);
    EXPECT_EQ(offTheGlobalQueue.load(), 0);
}

}  // namespace
}  // namespace vx
