/*
 * Tests for Driver, Signal and ReplaySubject, each of which shares one subscription to its source
 * among all its subscribers. Driver replays the latest value, plus the finish once it has come, to
 * late subscribers, and it delivers on the main scheduler in force when the Driver is built.
 * Signal shares without replay, and values sent from another thread reach its sink only once the
 * main loop is pumped. ReplaySubject replays the latest value but delivers on the source's thread.
 * A local Events log records values as strings under a mutex, counted wraps a subject to count
 * upstream subscriptions, and the MemberLookup test projects fields and methods with operator[]
 * and member.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "StreamRecorder.hpp"
#include "Util/Combine/Driver.hpp"
#include "Util/Combine/ReplaySubject.hpp"
#include "Util/Combine/Signal.hpp"
#include "combine/Combine.hpp"
#include "combine/TestScheduler.hpp"
#include "dependencies/WithDependencies.hpp"
#include "dispatch/RunLoop.hpp"

namespace vx {
namespace {

using combine::Completion;
using combine::Never;
using combine::PassthroughSubject;
using testing::pumpMainUntil;

// Records values and the completion as text, for publishers that cannot fail.
struct Events {
    std::mutex mutex;
    std::vector<std::string> log;
    // The lock lets values delivered on other threads be appended without racing the test thread's
    // get().
    void add(std::string e) {
        std::lock_guard lock(mutex);
        log.push_back(std::move(e));
    }
    // Returns a copy taken under the lock, so callers compare a snapshot.
    std::vector<std::string> get() {
        std::lock_guard lock(mutex);
        return log;
    }
};

// Subscribes with sinkTo, logging each value as text and "finished" on completion; every test
// keeps the returned AnyCancellable in a local for its whole length.
template <class P>
combine::AnyCancellable record(const P& publisher, Events& events) {
    return combine::sinkTo(
        publisher, [&events](Completion<Never>) { events.add("finished"); },
        [&events](const auto& v) {
            // Values convertible to string, such as Person::name, are logged as they are; others,
            // such as the size from std::string::size, go through to_string.
            if constexpr (std::is_convertible_v<decltype(v), std::string>) events.add(v);
            else events.add(std::to_string(v));
        });
}

// A source that counts its subscriptions.
template <class O>
auto counted(PassthroughSubject<O> subject, std::shared_ptr<std::atomic<int>> count) {
    combine::EventHooks<O, Never> hooks;
    // The hook fires once for each subscription made through the wrapper, so count equals the
    // number of times the source was subscribed.
    hooks.receiveSubscription = [count](const combine::SubscriptionPtr&) { ++*count; };
    return combine::Publishers::HandleEvents<PassthroughSubject<O>>{subject, hooks};
}

using Log = std::vector<std::string>;

TEST(Driver, ALateSubscriberGetsTheLatestValueOnly) {
    PassthroughSubject<int> source;
    Driver<int> driver(source);
    Events first, second;
    auto a = record(driver, first);
    source.send(1);
    source.send(2);
    source.send(3);
    EXPECT_EQ(first.get(), (Log{"1", "2", "3"}));
    auto b = record(driver, second);
    // The second subscriber arrives after 3 and sees only 3, because the driver keeps the latest
    // value and not its history.
    EXPECT_EQ(second.get(), (Log{"3"})) << "1 and 2 are not replayed";
    source.send(4);
    source.sendFinished();
    EXPECT_EQ(first.get(), (Log{"1", "2", "3", "4", "finished"}));
    EXPECT_EQ(second.get(), (Log{"3", "4", "finished"}));
    Events third;
    auto c = record(driver, third);
    // A subscriber that arrives after the finish gets the last value 4 and then "finished".
    EXPECT_EQ(third.get(), (Log{"4", "finished"})) << "after the finish: the latest value, then the finish";
}

TEST(Driver, SubscribersOfOneDriverOrOfCopiesShareOneSourceSubscription) {
    PassthroughSubject<int> source;
    auto count = std::make_shared<std::atomic<int>>(0);
    Driver<int> driver(counted(source, count));
    EXPECT_EQ(count->load(), 0) << "nothing before the first subscriber";
    // A copy shares the original's source subscription: three subscribers across both still leave
    // count at 1.
    Driver<int> copy = driver;
    Events e1, e2, e3;
    auto a = record(driver, e1);
    auto b = record(driver, e2);
    auto c = record(copy, e3);
    EXPECT_EQ(count->load(), 1);
    source.send(5);
    EXPECT_EQ(e1.get(), (Log{"5"}));
    EXPECT_EQ(e2.get(), (Log{"5"}));
    EXPECT_EQ(e3.get(), (Log{"5"}));
    // From the subject's side as well, only one upstream subscription exists.
    EXPECT_EQ(source.subscriberCount(), 1u);
}

TEST(Driver, ASynchronousSourceOnMainReachesTheFirstSubscriberBeforeSubscribeReturns) {
    combine::CurrentValueSubject<int> source(7);
    Driver<int> driver(source);
    Events events;
    auto a = record(driver, events);
    // CurrentValueSubject emits 7 on subscription; on the main thread it is already logged when
    // record returns, without pumping.
    EXPECT_EQ(events.get(), (Log{"7"}));
}

TEST(Driver, ValuesFromAnotherThreadArriveLaterOnMain) {
    PassthroughSubject<int> source;
    Driver<int> driver(source);
    std::vector<int> got;
    std::atomic<bool> allOnMain{true};
    auto a = driver | combine::sink([&](int v) {
                 if (!dispatch::DispatchQueue::isMain()) allOnMain = false;
                 got.push_back(v);
             });
    std::thread([&] { source.send(1); }).join();
    // Right after the sending thread joins, nothing has arrived yet, because delivery waits for
    // the main queue.
    EXPECT_TRUE(got.empty());
    // Runs the main loop until the predicate holds; ASSERT stops the test if it never does.
    ASSERT_TRUE(pumpMainUntil([&] { return got.size() == 1; }));
    EXPECT_TRUE(allOnMain.load());
}

TEST(Driver, JustAndEmptyForEverySubscriber) {
    struct Case {
        const char* name;
        Driver<int> driver;
        Log expected;
    };
    // Each case is subscribed twice, to check that just and empty give later subscribers the same
    // events.
    const Case cases[] = {
        {"just", Driver<int>::just(4), {"4", "finished"}},
        {"empty", Driver<int>::empty(), {"finished"}},
    };
    for (const auto& c : cases) {
        Events first, later;
        auto a = record(c.driver, first);
        EXPECT_EQ(first.get(), c.expected) << c.name;
        auto b = record(c.driver, later);
        EXPECT_EQ(later.get(), c.expected) << c.name << " (later subscriber)";
    }
    Events signalEvents, replayEvents;
    auto s = record(Signal<int>::just(2), signalEvents);
    auto r = record(ReplaySubject<int>::just(3), replayEvents);
    EXPECT_EQ(signalEvents.get(), (Log{"2", "finished"}));
    EXPECT_EQ(replayEvents.get(), (Log{"3", "finished"}));
}

TEST(Driver, TakesTheMainSchedulerInForceWhenMade) {
    combine::TestScheduler test;
    PassthroughSubject<int> source;
    // mainScheduler is set to the test scheduler only while the second lambda runs; the Driver
    // built there keeps it, so values wait for test.advance().
    auto driver = deps::withDependencies([&](deps::DependencyValues& values) { mainScheduler.set(values, test); },
                                         [&] { return Driver<int>(source); });
    Events events;
    auto a = record(driver, events);
    source.send(1);
    EXPECT_TRUE(events.get().empty());
    test.advance();
    EXPECT_EQ(events.get(), (Log{"1"}));
}

struct Person {
    std::string name;
    int age;
    const std::string& displayName() const { return name; }
};

TEST(MemberLookup, SelectsAPropertyAndChains) {
    PassthroughSubject<Person> source;
    Driver<Person> driver(source);
    Events names, ages, lengths;
    auto a = record(driver[&Person::name], names);
    source.send(Person{"Ann", 30});
    source.send(Person{"Bob", 41});
    auto b = record(driver[&Person::age], ages);
    // ages subscribed after Bob, so its first value is 41, the latest record's age.
    EXPECT_EQ(ages.get(), (Log{"41"})) << "a late subscriber gets the latest record's property first";
    // Chained lookup: displayName yields the name, then std::string::size yields its length, so
    // Bob gives 3 on subscription and Carla gives 5.
    auto c = record(driver[&Person::displayName][&std::string::size], lengths);
    source.send(Person{"Carla", 5});
    EXPECT_EQ(names.get(), (Log{"Ann", "Bob", "Carla"}));
    EXPECT_EQ(ages.get(), (Log{"41", "5"}));
    EXPECT_EQ(lengths.get(), (Log{"3", "5"}));

    Events erased;
    // member also works as a pipe stage on an erased publisher without a Driver; only values sent
    // after subscribing, here 9, are logged.
    auto d = record(combine::eraseToAnyPublisher(source) | member(&Person::age), erased);
    source.send(Person{"Dan", 9});
    EXPECT_EQ(erased.get(), (Log{"9"}));
}

TEST(Signal, ReplaysNothingAndSharesOneSubscription) {
    PassthroughSubject<int> source;
    auto count = std::make_shared<std::atomic<int>>(0);
    Signal<int> signal(counted(source, count));
    Events first, second;
    auto a = record(signal, first);
    source.send(1);
    auto b = record(signal, second);
    // Signal does not replay, so the second subscriber, which arrived after 1, sees nothing until
    // 2.
    EXPECT_TRUE(second.get().empty()) << "nothing until the next value";
    source.send(2);
    EXPECT_EQ(first.get(), (Log{"1", "2"}));
    EXPECT_EQ(second.get(), (Log{"2"}));
    EXPECT_EQ(count->load(), 1);

    std::vector<int> got;
    auto c = signal | combine::sink([&](int v) { got.push_back(v); });
    std::thread([&] { source.send(3); }).join();
    // A value sent from another thread arrives only once the main loop is pumped.
    ASSERT_TRUE(pumpMainUntil([&] { return got.size() == 1; }));
}

TEST(ReplaySubject, DeliversOnTheSourceThreadAndReplaysTheLatest) {
    PassthroughSubject<int> source;
    auto count = std::make_shared<std::atomic<int>>(0);
    ReplaySubject<int> subject(counted(source, count));
    std::atomic<bool> onWorker{false};
    std::thread::id worker;
    std::atomic<int> received{0};
    auto a = subject | combine::sink([&](int) {
                 // Each value checks that it arrived on the worker thread and off main; worker is
                 // set before the sends.
                 onWorker = std::this_thread::get_id() == worker && !dispatch::DispatchQueue::isMain();
                 ++received;
             });
    std::thread t([&] {
        worker = std::this_thread::get_id();
        source.send(1);
        source.send(2);
    });
    t.join();
    EXPECT_EQ(received.load(), 2);
    EXPECT_TRUE(onWorker.load());
    Events late;
    auto b = record(subject, late);
    // A late subscriber gets the latest value, 2, through the same single source subscription,
    // since count stays 1.
    EXPECT_EQ(late.get(), (Log{"2"}));
    EXPECT_EQ(count->load(), 1);
}

} // namespace
} // namespace vx
