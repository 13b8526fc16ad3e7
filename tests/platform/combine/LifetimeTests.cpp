// After a cancel or a completion nothing of a subscription stays alive: a
// token captured by the pipeline's closures must be freed (LeakSanitizer
// catches the cycles these would otherwise leave behind).
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "combine/Combine.hpp"

namespace vx::combine {
namespace {

using Token = std::shared_ptr<int>;
using Make = std::function<AnyCancellable(const PassthroughSubject<int>&, Token)>;

// Each case builds a live pipeline on the subject in which the operator under test holds the
// token. The token's lifetime then shows whether the subscription was freed.
struct LifetimeCase {
    const char* name;
    Make make;
};

// A sink that drops every value. Most cases end their chain with it, so that only the operator
// under test holds the token.
auto ignore() {
    return sink([](auto) {});
}

// Most cases capture the token in a closure. scan instead holds it as the accumulator, and assign
// holds it inside the target object.
const LifetimeCase kLifetimeCases[] = {
    {"sink", [](const auto& s, Token t) { return s | sink([t](int) {}); }},
    {"map", [](const auto& s, Token t) { return s | map([t](int v) { return v; }) | ignore(); }},
    {"filter", [](const auto& s, Token t) { return s | filter([t](int) { return true; }) | ignore(); }},
    {"compactMap", [](const auto& s, Token t) { return s | compactMap([t](int v) { return std::optional(v); }) | ignore(); }},
    {"scan", [](const auto& s, Token t) { return s | scan(t, [](Token acc, int) { return acc; }) | ignore(); }},
    {"prefix", [](const auto& s, Token t) { return s | map([t](int v) { return v; }) | prefix(5) | ignore(); }},
    {"prepend", [](const auto& s, Token t) { return s | map([t](int v) { return v; }) | prepend(0) | ignore(); }},
    {"merge", [](const auto& s, Token t) { return s | merge(s | map([t](int v) { return v; })) | ignore(); }},
    {"combineLatest", [](const auto& s, Token t) { return s | combineLatest(s, s | map([t](int v) { return v; })) | ignore(); }},
    {"flatMap", [](const auto& s, Token t) { return s | flatMap([t, s](int) { return s; }) | ignore(); }},
    {"catchError", [](const auto& s, Token t) {
         // The failure type is set to int so that catchError applies. The token lives in the error
         // handler, which is only held, since the subject never fails.
         return s | setFailureType<int>() | catchError([t](int) { return Just<int>{1} | setFailureType<int>(); }) |
                sink([](auto) {}, [](int) {});
     }},
    {"handleEvents", [](const auto& s, Token t) {
         // The token lives only in the receiveOutput hook, which handleEvents keeps for the life
         // of the subscription.
         EventHooks<int, Never> hooks;
         hooks.receiveOutput = [t](int) {};
         return s | handleEvents(hooks) | ignore();
     }},
    {"share", [](const auto& s, Token t) {
         auto shared = s | map([t](int v) { return v; }) | share();
         auto first = shared | ignore();
         auto second = shared | ignore();
         // The returned handle cancels both subscribers of the shared upstream. The shared map,
         // and the token with it, should then have no one left holding it.
         return AnyCancellable([first, second] {
             first.cancel();
             second.cancel();
         });
     }},
    {"shareReplay", [](const auto& s, Token t) { return s | map([t](int v) { return v; }) | shareReplay(2) | ignore(); }},
    {"assign", [](const auto& s, Token t) {
         struct Target {
             Token token;
             int value = 0;
         };
         // The token lives in the target, which assign holds through the shared_ptr.
         return s | assign(&Target::value, std::make_shared<Target>(Target{t}));
     }},
};

class Lifetime : public ::testing::TestWithParam<LifetimeCase> {};

TEST_P(Lifetime, CancelFreesTheSubscription) {
    PassthroughSubject<int> subject;
    std::weak_ptr<int> watch;
    {
        auto token = std::make_shared<int>(0);
        watch = token;
        // The token is moved in, so only the pipeline still owns it. The watch expiring below
        // therefore shows the pipeline let it go.
        auto handle = GetParam().make(subject, std::move(token));
        // A value is sent first, so the pipeline has been used and not just built. While the
        // handle lives, the token must stay alive.
        subject.send(1);
        EXPECT_FALSE(watch.expired());
        handle.cancel();
    }
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(subject.subscriberCount(), 0u);
}

TEST_P(Lifetime, CompletionFreesTheSubscriptionWhileTheHandleIsKept) {
    PassthroughSubject<int> subject;
    std::weak_ptr<int> watch;
    std::optional<AnyCancellable> handle;
    {
        auto token = std::make_shared<int>(0);
        watch = token;
        // The handle is kept in the optional outside the scope, so the check below tests that
        // completion alone frees the pipeline.
        handle = GetParam().make(subject, std::move(token));
    }
    subject.send(1);
    subject.sendFinished();
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(subject.subscriberCount(), 0u);
    // Dropping the handle after completion must keep everything freed.
    handle.reset();
    EXPECT_TRUE(watch.expired());
}

// Each instance is named after its case's name.
INSTANTIATE_TEST_SUITE_P(Operators, Lifetime, ::testing::ValuesIn(kLifetimeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A subscription cancelled while the Future waits for its result is let go at the cancel, not when
// (if ever) the promise resolves; the others still get the result.
TEST(FutureLifetime, CancelBeforeTheResultLetsGoOfTheSubscription) {
    std::optional<Future<int>::Promise> promise;
    // The executor keeps the promise so the test can resolve it later, after one subscriber has
    // cancelled.
    Future<int> future([&](Future<int>::Promise p) { promise = p; });
    std::vector<std::string> got;
    // Each subscriber keeps its subscription only weakly and asks for unlimited values. It logs
    // its name with each value and with the finish.
    auto subscribe = [&](std::string name, std::weak_ptr<Subscription>& subscription) {
        future.subscribe(AnySubscriber<int, Never>::make(
            [&subscription](SubscriptionPtr s) {
                subscription = s;
                s->request(Demand::unlimited());
            },
            [&got, name](int v) {
                got.push_back(name + std::to_string(v));
                return Demand::none();
            },
            [&got, name](Completion<Never>) { got.push_back(name + "finished"); }));
    };
    std::weak_ptr<Subscription> cancelled, kept;
    subscribe("cancelled ", cancelled);
    subscribe("kept ", kept);
    // Cancelling while the result is still pending must free this subscription at once, before the
    // promise is resolved.
    cancelled.lock()->cancel();
    EXPECT_TRUE(cancelled.expired());
    (*promise)(7);
    EXPECT_EQ(got, (std::vector<std::string>{"kept 7", "kept finished"}));
}

} // namespace
} // namespace vx::combine
