#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../combine/Recorder.hpp"
#include "combine/Combine.hpp"
#include "reducer/Reducer.hpp"

namespace {

using namespace vx::combine;
using namespace vx::combine::testing;
using vx::reducer::Effect;

// What a subscriber of `effect` receives: "sub", each action, then "finished".
Log run(const Effect<int>& effect) {
    auto log = std::make_shared<SharedLog>();
    effect.subscribe(std::make_shared<Recorder<int, Never>>(log, Script{}));
    return log->entries();
}

TEST(Effect, NoneFinishesAtOnceWithoutActions) {
    EXPECT_TRUE(Effect<int>::none().isNone());
    EXPECT_EQ(run(Effect<int>::none()), (Log{"sub", "finished"}));
}

// The work runs only when the effect is subscribed, and each subscription runs it again.
TEST(Effect, APublishersWorkRunsOnSubscriptionAndItsValuesAreTheActions) {
    auto log = std::make_shared<SharedLog>();
    const auto effect = Effect<int>::publisher(probed(Just<int>{1}, log));
    EXPECT_FALSE(effect.isNone());
    EXPECT_TRUE(log->entries().empty());
    EXPECT_EQ(run(effect), (Log{"sub", "1", "finished"}));
    EXPECT_EQ(run(effect), (Log{"sub", "1", "finished"}));
    EXPECT_EQ(log->entries().size(), 2u) << "one request per subscription";
}

// Both run at once: the actions arrive as each side sends them, and the merge finishes when both have.
TEST(Effect, AMergeSendsBothSidesActionsAsTheyComeAndFinishesWhenBothHave) {
    PassthroughSubject<int, Never> left, right;
    const auto effect = Effect<int>::publisher(left).merge(Effect<int>::publisher(right));
    auto log = std::make_shared<SharedLog>();
    effect.subscribe(std::make_shared<Recorder<int, Never>>(log, Script{}));
    left.send(1);
    right.send(2);
    left.sendFinished();
    right.send(3);
    EXPECT_EQ(log->entries(), (Log{"sub", "1", "2", "3"}));
    right.sendFinished();
    EXPECT_EQ(log->entries(), (Log{"sub", "1", "2", "3", "finished"}));
}

TEST(Effect, MergingWithNoneIsTheOtherEffect) {
    const auto some = Effect<int>::publisher(Just<int>{7});
    EXPECT_EQ(run(some.merge(Effect<int>::none())), (Log{"sub", "7", "finished"}));
    EXPECT_EQ(run(Effect<int>::none().merge(some)), (Log{"sub", "7", "finished"}));
    EXPECT_TRUE(Effect<int>::none().merge(Effect<int>::none()).isNone());
}

// A counter whose "add" action asks for a follow-up action; what drives it (here the test) feeds the effect's
// actions back in.
struct Counter {
    using State = int;
    using Action = int;  // n > 0: add n and then 0; 0: nothing more
    Effect<int> reduce(State& state, const Action& action) const {
        state += action;
        return action > 0 ? Effect<int>::publisher(Just<int>{0}) : Effect<int>::none();
    }
};
static_assert(vx::reducer::Reducer<Counter>);

struct NotAReducer {
    using State = int;
    using Action = int;
    void reduce(State&, const Action&) const {}
};
static_assert(!vx::reducer::Reducer<NotAReducer>);

TEST(Reducer, ChangesTheStateInPlaceAndItsEffectSendsTheNextAction) {
    const Counter counter;
    int state = 0;
    std::vector<int> pending{5};
    int reduced = 0;
    while (!pending.empty()) {
        const int action = pending.front();
        pending.erase(pending.begin());
        ++reduced;
        for (const std::string& event : run(counter.reduce(state, action))) {
            if (event != "sub" && event != "finished") pending.push_back(std::stoi(event));
        }
    }
    EXPECT_EQ(state, 5);
    EXPECT_EQ(reduced, 2);
}

}  // namespace
