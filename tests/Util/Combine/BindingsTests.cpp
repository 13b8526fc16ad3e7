// Binder, the bind steps and the reactive proxy over observable properties.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "StreamRecorder.hpp"
#include "Util/Combine/Binder.hpp"
#include "Util/Combine/ReactiveProxy.hpp"
#include "combine/Combine.hpp"
#include "dispatch/DispatchQueue.hpp"

namespace vx {
namespace {

using combine::Demand;
using combine::Never;
using combine::PassthroughSubject;
using testing::ManualPublisher;
using testing::pumpMainUntil;
using Values = std::vector<int>;

// A binder that writes what it gets into a list.
struct Collected {
    // The list is shared by pointer so the binder's closure and the test read the same list. It
    // must be declared before binder, whose initializer captures it, because members are set up in
    // declaration order.
    std::shared_ptr<Values> values = std::make_shared<Values>();
    std::shared_ptr<Binder<int>> binder =
        std::make_shared<Binder<int>>([values = values](int v) { values->push_back(v); });
};

TEST(Binder, HandsOnEveryValueInOrderAndAsksForAll) {
    Collected c;
    ManualPublisher<int, Never> source;
    auto handle = source | bind(c.binder);
    // Binding asks the source for unlimited demand once, and every value is answered with
    // unlimited.
    EXPECT_EQ(source.requests(), (std::vector<Demand>{Demand::unlimited()}));
    for (int v : {1, 2, 3}) EXPECT_EQ(source.send(v), Demand::unlimited());
    EXPECT_EQ(*c.values, (Values{1, 2, 3}));
    EXPECT_TRUE(c.binder->status().isSubscribed());
}

TEST(Binder, CancellingOrReleasingTheHandleCancelsUpstream) {
    // Both ways of ending the binding are checked: an explicit cancel, and the handle going out of
    // scope.
    for (const bool release : {false, true}) {
        Collected c;
        ManualPublisher<int, Never> source;
        {
            auto handle = source | bind(c.binder);
            if (!release) handle.cancel();
            else EXPECT_EQ(source.cancels(), 0);
        }
        EXPECT_EQ(source.cancels(), 1);
        // Either way the source is cancelled once and the binder ends terminal. A further cancel
        // on the binder is ignored.
        EXPECT_TRUE(c.binder->status().isTerminal());
        c.binder->cancel();
        EXPECT_EQ(source.cancels(), 1) << "a second cancel does nothing";
    }
}

TEST(Binder, AReleasedTargetDropsValuesWithoutACall) {
    struct Label {
        int shown = 0;
    };
    auto label = std::make_shared<Label>();
    int calls = 0;
    // The target is held weakly. Once it is released, values are dropped without calling the
    // closure, so calls stays at 1.
    auto binder = std::make_shared<Binder<int>>(label, [&calls](Label& l, int v) {
        ++calls;
        l.shown = v;
    });
    PassthroughSubject<int> source;
    auto handle = source | bind(binder);
    source.send(1);
    EXPECT_EQ(label->shown, 1);
    std::weak_ptr<Label> weak = label;
    label.reset();
    EXPECT_TRUE(weak.expired()) << "held weakly";
    source.send(2);
    EXPECT_EQ(calls, 1);
}

TEST(Binder, StaysSubscribedAfterTheStreamFinishes) {
    Collected c;
    ManualPublisher<int, Never> source;
    auto handle = source | bind(c.binder);
    source.send(1);
    source.finish();
    // A finish does not end the binding: the binder stays subscribed to the source's link.
    EXPECT_TRUE(c.binder->status().isSubscribed());
    EXPECT_EQ(*c.binder->status().subscription(), std::static_pointer_cast<combine::Subscription>(source.state->link));
}

TEST(Binder, CancelBeforeAnySubscriptionEndsTerminalAndCallsNothing) {
    Collected c;
    c.binder->cancel();
    // Cancelling with no subscription makes the binder terminal, but not for good. The bind below
    // still takes its subscription and asks for everything.
    EXPECT_TRUE(c.binder->status().isTerminal());
    EXPECT_TRUE(c.values->empty());
    // Binding it again afterwards is allowed: the subscription is taken.
    ManualPublisher<int, Never> source;
    auto handle = source | bind(c.binder);
    EXPECT_TRUE(c.binder->status().isSubscribed());
    EXPECT_EQ(source.requests(), (std::vector<Demand>{Demand::unlimited()}));
    source.send(4);
    EXPECT_EQ(*c.values, (Values{4}));
}

TEST(Binder, ASecondSubscriptionCancelsTheFirst) {
    Collected c;
    ManualPublisher<int, Never> first;
    ManualPublisher<int, Never> second;
    auto firstHandle = first | bind(c.binder);
    // Binding again to another source replaces the first subscription and cancels it.
    auto secondHandle = second | bind(c.binder);
    EXPECT_EQ(first.cancels(), 1) << "the replaced subscription is cancelled";
    EXPECT_EQ(second.cancels(), 0);
    EXPECT_EQ(*c.binder->status().subscription(), std::static_pointer_cast<combine::Subscription>(second.state->link));

    // With subjects, only the second one's values arrive after that.
    Collected d;
    PassthroughSubject<int> a, b;
    auto aHandle = a | bind(d.binder);
    a.send(1);
    auto bHandle = b | bind(d.binder);
    // After the replacement, subject a has no subscriber, so 2 is lost and only 1 and 3 arrive.
    EXPECT_EQ(a.subscriberCount(), 0u);
    a.send(2);
    b.send(3);
    EXPECT_EQ(*d.values, (Values{1, 3}));
}

TEST(Binder, ReleasingTheHandleLeavesNoCycle) {
    PassthroughSubject<int> source;
    std::weak_ptr<Binder<int>> weak;
    {
        Collected c;
        weak = c.binder;
        auto handle = source | bind(c.binder);
        source.send(1);
    }
    // Once the handle and the Collected are gone, the binder is freed and the subject has no
    // subscriber. Neither side keeps the other alive.
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(source.subscriberCount(), 0u);
}

template <class P, class Target>
concept CanBind = requires(P p, Target t) { p | bind(t); };

struct TestError {};
// Binders, subjects and plain functions are all accepted targets, and an int source may feed an
// optional<int> target.
static_assert(CanBind<PassthroughSubject<int>, std::shared_ptr<Binder<int>>>);
static_assert(CanBind<PassthroughSubject<int>, std::shared_ptr<Binder<std::optional<int>>>>);
static_assert(CanBind<PassthroughSubject<int>, PassthroughSubject<int>>);
static_assert(CanBind<PassthroughSubject<int>, combine::CurrentValueSubject<std::optional<int>>>);
static_assert(CanBind<PassthroughSubject<int>, std::function<void(int)>>);
// A source that can fail cannot be bound to any kind of target, and a mismatched value type is
// rejected.
static_assert(!CanBind<PassthroughSubject<int, TestError>, std::shared_ptr<Binder<int>>>, "only streams that cannot fail");
static_assert(!CanBind<PassthroughSubject<int, TestError>, std::function<void(int)>>);
static_assert(!CanBind<PassthroughSubject<int, TestError>, PassthroughSubject<int, TestError>>);
static_assert(!CanBind<PassthroughSubject<int>, std::shared_ptr<Binder<std::string>>>);
static_assert(!CanBind<PassthroughSubject<int>, PassthroughSubject<std::string>>);

TEST(Bind, ToEveryKindOfTarget) {
    PassthroughSubject<int> source;
    std::vector<std::string> seen;
    auto note = [&seen](std::string what) { seen.push_back(std::move(what)); };

    auto optionalBinder = std::make_shared<Binder<std::optional<int>>>([&](std::optional<int> v) {
        note("binder? " + (v ? std::to_string(*v) : std::string("none")));
    });
    PassthroughSubject<int> subject;
    combine::CurrentValueSubject<std::optional<int>> optionalSubject(std::nullopt);
    std::vector<std::string> subjectEvents, optionalEvents;
    // These follow the two subject targets so the test can see what was sent into them.
    auto followSubject = combine::sinkTo(
        subject, [&](auto) { subjectEvents.push_back("finished"); }, [&](int v) { subjectEvents.push_back(std::to_string(v)); });
    auto followOptional = combine::sinkTo(
        optionalSubject, [&](auto) { optionalEvents.push_back("finished"); },
        [&](std::optional<int> v) { optionalEvents.push_back(v ? std::to_string(*v) : "none"); });

    // Each bind gives a handle, and all four are kept in the vector so every binding stays alive
    // through the sends.
    std::vector<combine::AnyCancellable> handles{
        source | bind(optionalBinder), source | bind(subject), source | bind(optionalSubject),
        source | bind([&](int v) { note("function " + std::to_string(v)); })};
    source.send(1);
    source.sendFinished();
    // The binder and the function get only the value, while the subject targets also get the
    // completion.
    EXPECT_EQ(seen, (std::vector<std::string>{"binder? 1", "function 1"}));
    EXPECT_EQ(subjectEvents, (std::vector<std::string>{"1", "finished"})) << "values and the completion go into a subject";
    // "none" is the CurrentValueSubject's initial value, which sinkTo receives at once before the
    // bound 1.
    EXPECT_EQ(optionalEvents, (std::vector<std::string>{"none", "1", "finished"}));
}

// An object whose properties views would bind to.
struct Model {
    int number = 0;
    int count = 0;
    ObservableProperty<std::string> title{"A"};
    ObservableProperty<int> level;
    // Stores ten times the argument, so a count of 40 from 4 shows the setter was used.
    void setCount(int c) { count = c * 10; }
};

// ReactiveProxy<Model> has this trait, and Model on its own does not.
static_assert(AdoptsAttachedLazyInitialized<ReactiveProxy<Model>>::value);
static_assert(!AdoptsAttachedLazyInitialized<Model>::value);

template <class Proxy, class Member>
concept CanDrive = requires(Proxy p, Member m) { p.driver(m); };
// driver only accepts an ObservableProperty member. Plain fields and setters are rejected.
static_assert(CanDrive<ReactiveProxy<Model>, decltype(&Model::title)>);
static_assert(!CanDrive<ReactiveProxy<Model>, decltype(&Model::number)>, "only an observable property can be followed");
static_assert(!CanDrive<ReactiveProxy<Model>, decltype(&Model::setCount)>);

TEST(ReactiveProxy, WritingLookupsSetMembersSettersAndProperties) {
    auto model = std::make_shared<Model>();
    auto proxy = reactive(model);
    // Looking up a member pointer gives a Binder of the member's type. For a property, that is the
    // type of its value.
    static_assert(std::is_same_v<decltype(proxy[&Model::number]), std::shared_ptr<Binder<int>>>);
    static_assert(std::is_same_v<decltype(proxy[&Model::title]), std::shared_ptr<Binder<std::string>>>);
    PassthroughSubject<int> numbers;
    PassthroughSubject<std::string> titles;
    std::vector<combine::AnyCancellable> handles{numbers | bind(proxy[&Model::number]),
                                                 numbers | bind(proxy[&Model::setCount]),
                                                 titles | bind(proxy[&Model::title])};
    numbers.send(4);
    titles.send("B");
    EXPECT_EQ(model->number, 4);
    EXPECT_EQ(model->count, 40) << "through the setter";
    EXPECT_EQ(model->title.value(), "B");
}

TEST(ReactiveProxy, TheWritingLookupDoesNotKeepTheObject) {
    auto model = std::make_shared<Model>();
    // The binder is taken from a temporary proxy, and the model is released right after.
    auto binder = reactive(model)[&Model::number];
    std::weak_ptr<Model> weak = model;
    model.reset();
    // The model expiring shows the binder holds it weakly.
    EXPECT_TRUE(weak.expired());
    PassthroughSubject<int> numbers;
    auto handle = numbers | bind(binder);
    numbers.send(1); // dropped
}

TEST(ReactiveProxy, DriverFollowsThePropertyOnTheMainThread) {
    auto model = std::make_shared<Model>();
    auto driver = reactive(model).driver(&Model::title);
    std::vector<std::string> seen;
    std::atomic<bool> allOnMain{true};
    auto handle = driver | combine::sink([&](std::string v) {
                      if (!dispatch::DispatchQueue::isMain()) allOnMain = false;
                      seen.push_back(std::move(v));
                  });
    // The driver delivers the property's current "A" inside the subscription, before sink returns.
    EXPECT_EQ(seen, (std::vector<std::string>{"A"})) << "the value now, at once";
    model->title.set("B");
    EXPECT_EQ(seen, (std::vector<std::string>{"A", "B"}));
    model->title.set("B");
    EXPECT_EQ(seen, (std::vector<std::string>{"A", "B", "B"})) << "every set, equal or not";
    // A set made on another thread is delivered later on the main thread, so the test pumps the
    // main loop until the fourth value arrives.
    std::thread([model] { model->title.set("C"); }).join();
    ASSERT_TRUE(pumpMainUntil([&] { return seen.size() == 4; }));
    EXPECT_EQ(seen.back(), "C");
    EXPECT_TRUE(allOnMain.load());
}

TEST(ReactiveProxy, APropertySetFromEightThreadsWhileBound) {
    auto model = std::make_shared<Model>();
    std::atomic<int> delivered{0};
    std::mutex lastMutex;
    int last = -1;
    // This follows the property's publisher directly, not a driver, so the sink runs on whichever
    // thread sets the value.
    auto follow = model->level.publisher() | combine::sink([&](int v) {
                      // delivered is atomic and last is guarded by a mutex because eight threads
                      // reach the sink at once.
                      ++delivered;
                      std::lock_guard lock(lastMutex);
                      last = v;
                  });
    constexpr int kThreads = 8, kSends = 500;
    std::vector<PassthroughSubject<int>> sources(kThreads);
    std::vector<combine::AnyCancellable> handles;
    // Each source gets its own binder for level, all writing into the same property.
    for (auto& s : sources) handles.push_back(s | bind(reactive(model)[&Model::level]));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Every value is distinct: thread 0 sends 1 to 500, and thread 7 sends 3501 to 4000.
            for (int i = 1; i <= kSends; ++i) sources[t].send(t * kSends + i);
        });
    for (auto& t : threads) t.join();
    // 1 + 8 × 500 gives 4001 deliveries: the value at subscription plus one for each set.
    EXPECT_EQ(delivered.load(), 1 + kThreads * kSends) << "the value at subscription, then every set";
    std::lock_guard lock(lastMutex);
    EXPECT_EQ(last, model->level.value()) << "the last value delivered is the value held";
}

} // namespace
} // namespace vx
