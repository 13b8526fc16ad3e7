// Several threads at once; these run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <random>
#include <tuple>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "combine/Combine.hpp"
#include "combine/Schedulers.hpp"

namespace vx::combine {
namespace {

// Four senders of 2000 values each, so each subscriber in the many-sender tests expects 8000
// values.
constexpr int kThreads = 4;
constexpr int kPerThread = 2000;

// Counts values and fails when two deliveries overlap.
struct Serial {
    // Set for the length of one delivery. If exchange in enter finds it already true, another
    // thread is inside a delivery at the same moment.
    std::atomic<bool> inside{false};
    std::atomic<int> overlaps{0};
    std::atomic<int> values{0};
    std::atomic<int> afterEnd{0};
    // Set by the completion handler. Any enter after that counts in afterEnd as a delivery after
    // the end.
    std::atomic<bool> ended{false};
    void enter() {
        if (inside.exchange(true)) ++overlaps;
        if (ended) ++afterEnd;
    }
    void leave() { inside = false; }
};

// Runs body(t) on n threads, with t from 0 to n-1, and joins them all before returning, so callers
// can read their results straight after. Capturing body by reference works because every thread is
// joined inside this call.
template <class Body>
void onThreads(int n, Body body) {
    std::vector<std::thread> threads;
    for (int t = 0; t < n; ++t) threads.emplace_back([&, t] { body(t); });
    for (auto& th : threads) th.join();
}

// Two pipelines hang off one subject. The 8000 sends from four threads must reach each of them
// exactly once and never overlap. The send(1) after sendFinished must not reach a's value handler,
// which afterEnd would catch.
TEST(SubjectStress, EverySubscriberGetsOneEventAtATimeFromManySenders) {
    PassthroughSubject<int> subject;
    Serial a, b;
    auto ha = subject | map([](int v) { return v + 1; }) | sink([&](Completion<Never>) { a.enter(); a.ended = true; a.leave(); },
                                                                 [&](int) { a.enter(); ++a.values; a.leave(); });
    auto hb = subject | filter([](int) { return true; }) | sink([&](int) { b.enter(); ++b.values; b.leave(); });
    onThreads(kThreads, [&](int) {
        for (int i = 0; i < kPerThread; ++i) subject.send(i);
    });
    subject.sendFinished();
    subject.send(1);
    EXPECT_EQ(a.values, kThreads * kPerThread);
    EXPECT_EQ(b.values, kThreads * kPerThread);
    EXPECT_EQ(a.overlaps + b.overlaps, 0);
    EXPECT_EQ(a.afterEnd, 0);
    EXPECT_TRUE(a.ended);
}

// One thread keeps subscribing and cancelling while four threads send. The only check is that each
// cancelled subscription has been removed, leaving no subscribers once the race is over.
TEST(SubjectStress, SubscribeAndCancelWhileSending) {
    PassthroughSubject<int> subject;
    std::atomic<bool> stop{false};
    std::atomic<int> received{0};
    std::thread churn([&] {
        while (!stop) {
            auto h = subject | sink([&received](int) { ++received; });
            std::this_thread::yield();
            h.cancel();
        }
    });
    onThreads(kThreads, [&](int) {
        for (int i = 0; i < kPerThread; ++i) subject.send(i);
    });
    stop = true;
    churn.join();
    EXPECT_EQ(subject.subscriberCount(), 0u);
}

// Thread 0 finishes the subject halfway through its sends while two other threads keep sending. No
// value may be delivered after the completion has run, and the completion itself must arrive.
// Fifty rounds give the race more chances.
TEST(SubjectStress, CompletionRacingWithSendsEndsDelivery) {
    for (int round = 0; round < 50; ++round) {
        PassthroughSubject<int> subject;
        Serial s;
        auto h = subject | sink([&](Completion<Never>) { s.enter(); s.ended = true; s.leave(); },
                                [&](int) { s.enter(); ++s.values; s.leave(); });
        onThreads(3, [&](int t) {
            for (int i = 0; i < 200; ++i) {
                if (t == 0 && i == 100) subject.sendFinished();
                subject.send(i);
            }
        });
        EXPECT_EQ(s.overlaps, 0);
        EXPECT_EQ(s.afterEnd, 0);
        EXPECT_TRUE(s.ended);
    }
}

// Checks the order subscription -> completion and holds on to nothing.
struct OrderProbe final : Subscriber<int, std::string> {
    std::atomic<bool> subscribed{false};
    std::atomic<int> completions{0};
    // Counts completions that arrived before receive(SubscriptionPtr), which must never happen.
    std::atomic<int> completedUnsubscribed{0};
    void receive(SubscriptionPtr s) override {
        subscribed = true;
        s->request(Demand::unlimited());
    }
    Demand receive(int) override { return Demand::none(); }
    void receive(Completion<std::string>) override {
        if (!subscribed) ++completedUnsubscribed;
        ++completions;
    }
};

// A completion sent while another thread subscribes must reach the new
// subscriber after its subscription, never before (nor crash the subscribe).
TEST(SubjectStress, CompletionRacingWithSubscribeComesAfterTheSubscription) {
    // Summed over all rounds, so the single check at the end reports any round in which a
    // completion came before the subscription.
    int unsubscribed = 0;
    for (int round = 0; round < 1000; ++round) {
        PassthroughSubject<int, std::string> subject;
        std::optional<Future<int, std::string>::Promise> promise;
        // The sender dereferences promise right away, so the test expects the Future's body to
        // have stored it before go is set.
        Future<int, std::string> failing([&](Future<int, std::string>::Promise p) { promise = p; });
        auto a = std::make_shared<OrderProbe>();
        auto b = std::make_shared<OrderProbe>();
        std::atomic<bool> go{false};
        // Spins on go so that both failures are sent while the main thread is inside subscribe, on
        // the subject and on the Future alike.
        std::thread sender([&] {
            while (!go) std::this_thread::yield();
            subject.send(Completion<std::string>::failure("x"));
            (*promise)(Completion<std::string>::failure("x"));
        });
        go = true;
        subject.subscribe(a);
        failing.subscribe(b);
        sender.join();
        // Whichever side wins the race, each probe must see exactly one completion. A subscribe
        // that arrives after the failure therefore still has to receive it.
        EXPECT_EQ(a->completions, 1);
        EXPECT_EQ(b->completions, 1);
        unsubscribed += a->completedUnsubscribed + b->completedUnsubscribed;
    }
    EXPECT_EQ(unsubscribed, 0);
}

// Subscribes with unlimited demand and keeps its subscription for the test.
struct Holder final : Subscriber<int, Never> {
    // Guards subscription, because cancel can run on a different thread from receive.
    std::mutex mutex;
    SubscriptionPtr subscription;
    std::atomic<int> values{0};
    void receive(SubscriptionPtr s) override {
        {
            std::lock_guard lock(mutex);
            subscription = s;
        }
        s->request(Demand::unlimited());
    }
    Demand receive(int) override {
        ++values;
        return Demand::none();
    }
    void receive(Completion<Never>) override {}
    // Takes the subscription out under the lock and cancels it after the lock is released. The
    // subscription's cancel therefore never runs while mutex is held.
    void cancel() {
        SubscriptionPtr s;
        {
            std::lock_guard lock(mutex);
            s = std::move(subscription);
        }
        if (s) s->cancel();
    }
};

// The first subscriber leaves while its connect is still under way and a new
// one arrives: the new one must get a working connection (the late connect
// used to cancel the connection the newcomer shared).
TEST(SubjectStress, ShareSubscriberArrivingWhileTheFirstStillConnectsIsServed) {
    std::mutex mutex;
    std::condition_variable cv;
    bool entered = false, go = false;
    std::atomic<int> subscriptions{0};
    // Each connect to the create body stores its CreateSubscriber here under mutex. The one stored
    // last is the one the test sends through.
    std::optional<CreateSubscriber<int, Never>> sender;
    auto shared = create<int>([&](CreateSubscriber<int, Never> s) {
                      std::unique_lock lock(mutex);
                      sender = s;
                      // Only the first connect blocks. It signals entered and then waits for go,
                      // so the first subscriber can be cancelled and a second one attached while
                      // that connect is still inside the body.
                      if (subscriptions++ == 0) {
                          entered = true;
                          cv.notify_all();
                          cv.wait(lock, [&] { return go; });
                      }
                      return [] {};
                  }) |
                  share();
    auto first = std::make_shared<Holder>();
    // Subscribes on its own thread, because that subscribe blocks inside the create body until go
    // is set.
    std::thread connecting([&] { shared.subscribe(first); });
    {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return entered; });
    }
    first->cancel();
    std::atomic<int> b{0};
    // hb attaches to the share while the first connect is still stalled and its subscriber has
    // already left.
    auto hb = shared | sink([&](int) { ++b; });
    {
        std::lock_guard lock(mutex);
        go = true;
    }
    cv.notify_all();
    connecting.join();
    {
        std::lock_guard lock(mutex);
        // The send goes through whichever subscriber was stored last. It must reach hb exactly
        // once, and the cancelled first subscriber must get nothing.
        sender->send(1);
    }
    EXPECT_EQ(b, 1);
    EXPECT_EQ(first->values, 0);
}

// A replay buffer of 3, fed up to 20000 increasing values by one thread. Three threads each
// subscribe 100 times, and every subscriber, replayed values included, must see strictly
// increasing values.
TEST(SubjectStress, ReplayLateSubscribersSeeAnIncreasingSequence) {
    ReplaySubject<int> subject(3);
    std::atomic<bool> stop{false};
    std::atomic<int> disorder{0};
    std::thread sender([&] {
        for (int i = 0; i < 20000 && !stop; ++i) subject.send(i);
    });
    onThreads(3, [&](int) {
        for (int k = 0; k < 100; ++k) {
            // A value already in flight may still arrive after the cancel, so
            // the closure owns its state.
            auto last = std::make_shared<int>(-1);
            auto h = subject | sink([&disorder, last](int v) {
                         // A value no greater than the previous one means replayed and live values
                         // were interleaved out of order.
                         if (v <= *last) ++disorder;
                         *last = v;
                     });
        }
    });
    stop = true;
    sender.join();
    EXPECT_EQ(disorder, 0);
}

// Two subjects are merged and shared to two subscribers, and each subject is fed from its own
// thread. Each subscriber must get all 4000 values, one delivery at a time, even though the two
// sources send concurrently.
TEST(SubjectStress, MergeAndShareFromSeveralThreads) {
    PassthroughSubject<int> x, y;
    auto shared = x | merge(y) | share();
    Serial s1, s2;
    auto h1 = shared | sink([&](int) { s1.enter(); ++s1.values; s1.leave(); });
    auto h2 = shared | sink([&](int) { s2.enter(); ++s2.values; s2.leave(); });
    onThreads(2, [&](int t) {
        // Thread 1 sends on x and thread 0 sends on y.
        for (int i = 0; i < kPerThread; ++i) (t ? x : y).send(i);
    });
    EXPECT_EQ(s1.values, 2 * kPerThread);
    EXPECT_EQ(s2.values, 2 * kPerThread);
    EXPECT_EQ(s1.overlaps + s2.overlaps, 0);
}

// Thread 0 sends 1 to 2000 while the other three threads only read value(). Both the final value
// and the last delivered value must be 2000.
TEST(SubjectStress, CurrentValueSubjectSendAndRead) {
    CurrentValueSubject<int> subject(0);
    std::atomic<int> last{0};
    auto h = subject | sink([&](int v) { last = v; });
    onThreads(kThreads, [&](int t) {
        for (int i = 1; i <= kPerThread; ++i) {
            if (t == 0) subject.send(i);
            else (void)subject.value();
        }
    });
    EXPECT_EQ(subject.value(), kPerThread);
    EXPECT_EQ(last, kPerThread);
}

// Two sources updating on two threads: the tuples reach the subscriber in the
// order the updates happened, so neither component ever goes down.
TEST(CombineLatestStress, TuplesArriveInTheOrderOfTheUpdates) {
    constexpr int kCount = 300;
    int regressions = 0;
    for (int round = 0; round < 40; ++round) {
        PassthroughSubject<int> a, b;
        std::vector<std::tuple<int, int>> seen;  // one delivery at a time: no lock needed
        auto h = a | combineLatest(b) | sink([&](std::tuple<int, int> t) { seen.push_back(t); });
        std::atomic<int> ready{0};
        onThreads(2, [&](int t) {
            // Each thread waits for the other, so their sends overlap instead of one thread
            // finishing before the other starts.
            ready.fetch_add(1);
            while (ready.load() < 2) std::this_thread::yield();
            for (int i = 1; i <= kCount; ++i) (t ? b : a).send(i);
        });
        // Counts every tuple in which either component is smaller than in the tuple before it.
        for (std::size_t i = 1; i < seen.size(); ++i)
            if (std::get<0>(seen[i]) < std::get<0>(seen[i - 1]) || std::get<1>(seen[i]) < std::get<1>(seen[i - 1]))
                ++regressions;
        ASSERT_FALSE(seen.empty());
        // Both threads end with 300, so the last update must produce (300, 300).
        EXPECT_EQ(seen.back(), std::make_tuple(kCount, kCount));
    }
    EXPECT_EQ(regressions, 0);
}

// A value that falls due just as upstream finishes goes first, then the completion.
// The race is narrow, hence many rounds; fewer where a sanitizer slows every step.
TEST(SchedulingStress, AValueDueWhenUpstreamFinishesIsNotLost) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    constexpr int kRounds = 600;
#else
    constexpr int kRounds = 4000;
#endif
    using Step = std::function<AnyPublisher<int, Never>(PassthroughSubject<int>, DispatchQueueScheduler)>;
    const std::vector<std::pair<std::string, Step>> operators = {
        {"debounce", [](auto s, auto q) { return s | debounce(SchedulerStride::zero(), q) | eraseToAnyPublisher(); }},
        {"throttle latest", [](auto s, auto q) { return s | throttle(SchedulerStride::zero(), q, true) | eraseToAnyPublisher(); }},
        {"throttle first", [](auto s, auto q) { return s | throttle(SchedulerStride::zero(), q, false) | eraseToAnyPublisher(); }},
    };
    // Each operator runs once on a queue of its own and once on the global queue, and the trace
    // names both.
    for (const auto& queue : {dispatch::DispatchQueue("vx.test.due"), dispatch::DispatchQueue::global()}) {
        for (const auto& [name, step] : operators) {
            SCOPED_TRACE(name + " on " + queue.label());
            // Fixed seed, so the spin lengths repeat from one run to the next.
            std::minstd_rand random(7);
            int lost = 0;
            for (int round = 0; round < kRounds; ++round) {
                PassthroughSubject<int> subject;
                auto events = std::make_shared<std::vector<int>>();  // 7, or -1 for finished
                std::mutex mutex;
                std::condition_variable finished;
                auto h = step(subject, DispatchQueueScheduler(queue)) |
                         sink(
                             [&, events](Completion<Never>) {
                                 std::lock_guard lock(mutex);
                                 events->push_back(-1);
                                 finished.notify_all();
                             },
                             [&, events](int v) {
                                 std::lock_guard lock(mutex);
                                 events->push_back(v);
                             });
                subject.send(7);
                // A random busy-wait of 0 to 19999 iterations moves the finish across the moment
                // the zero-stride value falls due on the queue. The signal fence keeps the
                // compiler from removing the loop.
                for (int spin = int(random() % 20000); spin > 0; --spin) std::atomic_signal_fence(std::memory_order_seq_cst);
                subject.sendFinished();
                std::unique_lock lock(mutex);
                // Waits up to two seconds for the completion. On a timeout the ASSERT fails and
                // ends the test.
                ASSERT_TRUE(finished.wait_for(lock, std::chrono::seconds(2), [&] { return !events->empty() && events->back() == -1; }));
                // Anything other than exactly 7 followed by finished counts as lost, whether the
                // value is missing or comes after the completion.
                if (*events != std::vector<int>{7, -1}) ++lost;
            }
            EXPECT_EQ(lost, 0);
        }
    }
}

// A sender much faster than its subscriber does not keep the subscribing thread
// busy delivering its values: subscribe() returns, and every value goes out on the
// thread that sent it. Straight from a subject, and through share() with a
// subscriber already attached.
TEST(SubjectStress, SubscribeReturnsWhileAnotherThreadKeepsSending) {
    using Id = std::thread::id;
    using Source = std::function<AnyPublisher<Id, Never>(PassthroughSubject<Id>)>;
    const std::vector<std::pair<std::string, Source>> sources = {
        {"subject", [](auto s) { return s | eraseToAnyPublisher(); }},
        {"shared", [](auto s) { return s | share() | eraseToAnyPublisher(); }},
    };
    for (const auto& [name, makeSource] : sources) {
        SCOPED_TRACE(name);
        PassthroughSubject<Id> subject;
        auto source = makeSource(subject);
        // Keeps a subscriber attached from the start. In the shared case, the later subscribe then
        // joins a connection that is already delivering.
        auto attached = source | sink([](Id) {});
        std::atomic<bool> stop{false}, giveUp{false};
        std::atomic<int> foreign{0}, delivered{0};
        // Sends its own thread id as fast as it can until stop is set.
        std::thread sender([&] {
            while (!stop) subject.send(std::this_thread::get_id());
        });
        // Subscribes on a separate thread so the main thread can time it. A subscribe that got
        // stuck delivering the sender's values would not return within a second.
        auto subscribing = std::async(std::launch::async, [&] {
            // The sender gets well ahead while the subscription is handed over.
            EventHooks<Id, Never> slowStart;
            slowStart.receiveSubscription = [](const SubscriptionPtr&) { std::this_thread::sleep_for(std::chrono::milliseconds(2)); };
            return source | map([](Id id) { return id; }) | handleEvents(slowStart) | sink([&](Id from) {
                       // Each value carries the id of the thread that sent it, so a delivery on
                       // any other thread counts as foreign.
                       if (from != std::this_thread::get_id()) ++foreign;
                       ++delivered;
                       // The 100 µs sleep makes this subscriber slower than the sender. Once
                       // giveUp is set the sleep is skipped, so the sender can be stopped quickly.
                       if (!giveUp) std::this_thread::sleep_for(std::chrono::microseconds(100));
                   });
        });
        const bool returned = subscribing.wait_for(std::chrono::seconds(1)) == std::future_status::ready;
        giveUp = true;
        // Let the sender run a little with the subscriber attached.
        while (returned && delivered < 100) std::this_thread::yield();
        stop = true;
        sender.join();
        // get() waits for the subscribe even if it timed out, and keeps its handle alive until the
        // checks.
        auto handle = subscribing.get();
        EXPECT_TRUE(returned);
        EXPECT_EQ(foreign, 0);
    }
}

// Several senders, a subscriber slower than they are: each value arrives on the
// thread that sent it, each sender's values in order, and a value sent from
// inside a delivery follows on the same thread.
TEST(SubjectStress, ValuesGoOutOnTheirSendersThreadInOrder) {
    constexpr int kSenders = 3, kEach = 300;
    PassthroughSubject<std::pair<int, int>> subject;  // (sender, sequence); sender -1 for echoes
    std::vector<std::thread::id> threads(kSenders);
    // The last sequence number seen for each sender. Each slot is touched only by deliveries of
    // that sender's values.
    std::vector<int> last(kSenders, 0);
    // thread_local, so an echo is checked against the flag set by the delivery on its own thread.
    thread_local int echoesExpected = 0;
    std::atomic<int> foreign{0}, disorder{0}, echoes{0}, wrongEcho{0};
    auto h = subject | sink([&](std::pair<int, int> v) {
                 if (v.first < 0) {
                     ++echoes;
                     // An echo must find the flag at 1, which only the delivery on the same thread
                     // sets. The decrement leaves it at 0, so a second echo, or one on a thread
                     // that set nothing, counts as wrong.
                     if (echoesExpected-- != 1) ++wrongEcho;
                     return;
                 }
                 if (threads[v.first] != std::this_thread::get_id()) ++foreign;
                 if (v.second != last[v.first] + 1) ++disorder;
                 last[v.first] = v.second;
                 // Every 50th value of each sender sends an echo from inside the delivery. That
                 // makes 300 / 50 = 6 per sender, 18 in all, as the echoes check expects.
                 if (v.second % 50 == 0) {
                     echoesExpected = 1;
                     subject.send({-1, v.second});
                     if (echoesExpected != 1) ++wrongEcho;  // not delivered inside the current delivery
                 }
                 // A busy loop that makes the subscriber slower than the senders.
                 for (int spin = 0; spin < 300; ++spin) std::atomic_signal_fence(std::memory_order_seq_cst);
             });
    std::atomic<int> ready{0};
    onThreads(kSenders, [&](int t) {
        // Each thread records its id before the start barrier, so threads[t] is set before any of
        // its values arrive.
        threads[t] = std::this_thread::get_id();
        ready.fetch_add(1);
        while (ready.load() < kSenders) std::this_thread::yield();
        for (int i = 1; i <= kEach; ++i) subject.send({t, i});
    });
    EXPECT_EQ(foreign, 0);
    EXPECT_EQ(disorder, 0);
    EXPECT_EQ(echoes, kSenders * kEach / 50);
    EXPECT_EQ(wrongEcho, 0);
}

} // namespace
} // namespace vx::combine
