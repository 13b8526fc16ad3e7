/*
 * Checks the core pieces of the combine library one behaviour at a time. These are saturating
 * Demand arithmetic, cancel handles that run once and compare by identity, terminal subscribers,
 * print and handleEvents, and the sharing operators that hold one upstream subscription for many
 * subscribers. Every test drives a subject on the calling thread and checks the collected values
 * or counters right after each send, because delivery in these tests happens synchronously inside
 * send. Further tests cover sending again from inside a delivery, the type-erased publisher and
 * subscriber, the lock-protected box and the cancel handle returned by create.
 */
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <stdexcept>
#include <unordered_set>

#include "Recorder.hpp"
#include "combine/Combine.hpp"

namespace vx::combine::testing {
namespace {

TEST(Demand, SaturatingArithmetic) {
    // big is one below the largest count, so adding 5 must saturate to unlimited instead of
    // wrapping around. Subtraction stops at none, unlimited minus any count stays unlimited, and
    // unlimited gives no count at all.
    const auto big = Demand::max(std::numeric_limits<Demand::Count>::max() - 1);
    EXPECT_EQ(Demand::max(2) + Demand::max(3), Demand::max(5));
    EXPECT_TRUE((big + Demand::max(5)).isUnlimited());
    EXPECT_TRUE((Demand::unlimited() + Demand::max(1)).isUnlimited());
    EXPECT_EQ(Demand::max(2) - Demand::max(5), Demand::none());
    EXPECT_TRUE((Demand::unlimited() - Demand::max(5)).isUnlimited());
    EXPECT_EQ(Demand::max(5) - Demand::unlimited(), Demand::none());
    EXPECT_GT(Demand::unlimited(), std::uint64_t{1} << 62);
    EXPECT_EQ(Demand::max(3).count(), 3u);
    EXPECT_FALSE(Demand::unlimited().count());
}

// Copies share one cancel action: cancelling both a and its copy still runs it once. In the second
// block, dropping the inner copy leaves the action pending, and the release of a, the last copy,
// runs it, which brings runs to 2.
TEST(AnyCancellable, RunsOnceOnCancelOrLastRelease) {
    int runs = 0;
    {
        AnyCancellable a([&] { ++runs; });
        AnyCancellable copy = a;
        a.cancel();
        copy.cancel();
        EXPECT_EQ(runs, 1);
    }
    EXPECT_EQ(runs, 1);
    {
        AnyCancellable a([&] { ++runs; });
        { AnyCancellable copy = a; }
        EXPECT_EQ(runs, 1) << "a copy's release must not cancel";
    }
    EXPECT_EQ(runs, 2) << "the last copy's release cancels";
}

// Copies compare equal and hash alike, so the set of a, a2 and b has two entries. Storing both a
// and a2 adds a single entry.
TEST(AnyCancellable, EqualAndHashedByIdentity) {
    AnyCancellable a([] {}), b([] {});
    AnyCancellable a2 = a;
    EXPECT_EQ(a, a2);
    EXPECT_NE(a, b);
    std::unordered_set<AnyCancellable> set{a, a2, b};
    EXPECT_EQ(set.size(), 2u);
    std::unordered_set<AnyCancellable> stored;
    a.store(stored);
    a2.store(stored);
    EXPECT_EQ(stored.size(), 1u);
}

// Leaving the block releases the only handle, which cancels the sink. The subject's subscriber
// count drops to 0, and 2 is never delivered.
TEST(Sink, ReleasingTheHandleCancelsAndStopsValues) {
    PassthroughSubject<int> subject;
    std::vector<int> got;
    {
        auto handle = subject | sink([&](int v) { got.push_back(v); });
        subject.send(1);
        EXPECT_EQ(subject.subscriberCount(), 1u);
    }
    subject.send(2);
    EXPECT_EQ(got, std::vector<int>{1});
    EXPECT_EQ(subject.subscriberCount(), 0u);
}

// After the failure, the value 2 is ignored, and a second cancel on the handle has no effect.
TEST(Sink, CompletionAndValueHandlersAndCancelTwice) {
    PassthroughSubject<int, std::string> subject;
    std::vector<std::string> log;
    auto handle = subject | sink([&](Completion<std::string> c) { log.push_back(describe(c)); },
                                 [&](int v) { log.push_back(describe(v)); });
    subject.send(1);
    subject.send(Completion<std::string>::failure("e"));
    subject.send(2);
    handle.cancel();
    handle.cancel();
    EXPECT_EQ(log, (std::vector<std::string>{"1", "failure(e)"}));
}

// assign writes the current value 3 as soon as it subscribes, and it holds the model strongly
// (use_count 2) until it is cancelled. After the cancel, later values no longer reach the model.
TEST(Assign, WritesIntoTheMemberAndLetsTheObjectGoOnCancel) {
    struct Model {
        int count = 0;
    };
    auto model = std::make_shared<Model>();
    CurrentValueSubject<int> subject(3);
    auto handle = subject | assign(&Model::count, model);
    EXPECT_EQ(model->count, 3);
    subject.send(4);
    EXPECT_EQ(model->count, 4);
    EXPECT_EQ(model.use_count(), 2);
    handle.cancel();
    EXPECT_EQ(model.use_count(), 1);
    subject.send(5);
    EXPECT_EQ(model->count, 4);
}

TEST(Print, WritesOneLinePerEvent) {
    std::ostringstream out;
    PassthroughSubject<int, std::string> subject;
    // prefix(1) asks upstream for max 1 and cancels after the first value, so print logs "receive
    // cancel" and no completion. With an empty prefix, the "name: " part is left out.
    auto handle = subject | print("p", out) | prefix(1) | sink([](auto) {}, [](int) {});
    subject.send(7);
    EXPECT_EQ(out.str(),
              "p: receive subscription\np: request max: (1)\np: receive value: (7)\np: receive cancel\n");
    std::ostringstream out2;
    auto h2 = Fail<int, std::string>{"x"} | print("", out2) | sink([](auto) {}, [](int) {});
    EXPECT_EQ(out2.str(), "receive subscription\nrequest unlimited\nreceive error: (x)\n");
}

// A stream held by value that keeps its pieces where the test can see them.
struct PieceStream {
    // Held through a shared pointer, so the copy of the stream that print keeps writes into the
    // same vector the test reads.
    std::shared_ptr<std::vector<std::string>> pieces = std::make_shared<std::vector<std::string>>();
    void write(std::string_view text) { pieces->emplace_back(text); }
};

TEST(Print, WritesEachLineThenItsBreakIntoATextStream) {
    PieceStream stream;
    PassthroughSubject<int> subject;
    std::vector<int> got;
    auto handle = subject | print("p", stream) | sink([&](int v) { got.push_back(v); });
    subject.send(7);
    subject.sendFinished();
    EXPECT_EQ(got, std::vector<int>{7});
    // Each event line is written first, and its line break follows as a separate piece.
    EXPECT_EQ(*stream.pieces, (std::vector<std::string>{"p: receive subscription", "\n", "p: request unlimited", "\n",
                                                         "p: receive value: (7)", "\n", "p: receive finished", "\n"}));
    PieceStream bare;
    auto h2 = Just<int>{1} | print("", bare) | prefix(1) | sink([](int) {});
    EXPECT_EQ(bare.pieces->front(), "receive subscription");
}

TEST(HandleEvents, SeesEveryEventOnce) {
    std::vector<std::string> log;
    PassthroughSubject<int> subject;
    EventHooks<int, Never> hooks;
    hooks.receiveSubscription = [&](const SubscriptionPtr&) { log.push_back("sub"); };
    hooks.receiveOutput = [&](int v) { log.push_back(describe(v)); };
    hooks.receiveCompletion = [&](const Completion<Never>& c) { log.push_back(describe(c)); };
    hooks.receiveCancel = [&] { log.push_back("cancel"); };
    hooks.receiveRequest = [&](Demand d) { log.push_back(describe(d)); };
    auto handle = subject | handleEvents(hooks) | sink([](int) {});
    subject.send(1);
    handle.cancel();
    handle.cancel();
    // The second cancel on the handle adds no second "cancel" entry.
    EXPECT_EQ(log, (std::vector<std::string>{"sub", "unlimited", "1", "cancel"}));
}

// Subscribers attach to the inner subject, and upstream is only subscribed on connect, so the 0
// sent before connect is lost. A second connect reuses the first subscription, and cancelling the
// connection stops 2 from arriving.
TEST(Multicast, SharesOneUpstreamSubscriptionFromConnect) {
    int subscriptions = 0;
    PassthroughSubject<int> source;
    auto counted = Deferred{[&] { ++subscriptions; return source; }};
    auto shared = counted | multicast([] { return PassthroughSubject<int>(); });
    std::vector<int> a, b;
    auto ha = shared | sink([&](int v) { a.push_back(v); });
    auto hb = shared | sink([&](int v) { b.push_back(v); });
    source.send(0);
    EXPECT_EQ(subscriptions, 0);
    auto connection = shared.connect();
    auto again = shared.connect();
    EXPECT_EQ(subscriptions, 1);
    source.send(1);
    connection.cancel();
    source.send(2);
    EXPECT_EQ(a, std::vector<int>{1});
    EXPECT_EQ(b, std::vector<int>{1});
}

// share subscribes upstream for its first subscriber and cancels upstream only when the last one
// leaves. A later subscriber starts a new upstream subscription, so hc gets 3 but not 2.
TEST(Share, RefCountedConnection) {
    int subscriptions = 0, cancels = 0;
    PassthroughSubject<int> source;
    EventHooks<int, Never> hooks;
    hooks.receiveSubscription = [&](const SubscriptionPtr&) { ++subscriptions; };
    hooks.receiveCancel = [&] { ++cancels; };
    auto shared = source | handleEvents(hooks) | share();
    std::vector<int> a, b;
    auto ha = shared | sink([&](int v) { a.push_back(v); });
    auto hb = shared | sink([&](int v) { b.push_back(v); });
    EXPECT_EQ(subscriptions, 1);
    source.send(1);
    ha.cancel();
    source.send(2);
    EXPECT_EQ(cancels, 0);
    hb.cancel();
    EXPECT_EQ(cancels, 1);
    auto hc = shared | sink([&](int v) { a.push_back(v); });
    EXPECT_EQ(subscriptions, 2);
    source.send(3);
    EXPECT_EQ(a, (std::vector<int>{1, 3}));
    EXPECT_EQ(b, (std::vector<int>{1, 2}));
}

// The subscriber whose connect threw gets the exception; one that arrived during that connect stays
// subscribed, and the next subscriber connects again.
TEST(Share, AConnectThatThrewIsTriedAgainByTheNextSubscriber) {
    PassthroughSubject<int> source;
    int attempts = 0;
    std::function<void()> duringFirstConnect = [] {};
    // The first call runs the hook and then throws, and every later call returns the subject.
    auto shared = Deferred{[&] {
                      if (++attempts == 1) {
                          duringFirstConnect();
                          throw std::runtime_error("upstream not ready");
                      }
                      return source;
                  }} |
                  share();
    std::vector<std::string> got;
    auto record = [&](std::string name) { return sink([&got, name](int v) { got.push_back(name + describe(v)); }); };
    AnyCancellable arrivedMeanwhile([] {});
    // This subscriber arrives in the middle of the failing connect. It keeps its subscription and
    // receives values once "next" makes the retried connect; attempts reaching exactly 2 shows
    // that it did not connect on its own.
    duringFirstConnect = [&] { arrivedMeanwhile = shared | record("meanwhile "); };
    EXPECT_THROW(shared | record("failed "), std::runtime_error);
    auto next = shared | record("next ");
    EXPECT_EQ(attempts, 2);
    source.send(1);
    EXPECT_EQ(got, (std::vector<std::string>{"meanwhile 1", "next 1"}));
}

TEST(ShareReplay, LateSubscriberGetsTheLatestValues) {
    PassthroughSubject<int> source;
    // Keeps the last two values, so the late subscriber b first gets 2 and 3, then the live 4.
    auto shared = source | shareReplay(2);
    std::vector<int> a, b;
    auto ha = shared | sink([&](int v) { a.push_back(v); });
    source.send(1);
    source.send(2);
    source.send(3);
    auto hb = shared | sink([&](int v) { b.push_back(v); });
    source.send(4);
    EXPECT_EQ(a, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(b, (std::vector<int>{2, 3, 4}));
}

TEST(ShareReplay, ReplayedValueIsHandedOverWhenDemandArrives) {
    PassthroughSubject<int> source;
    auto shared = source | shareReplay(1);
    auto keep = shared | sink([](int) {});
    source.send(7);
    auto log = std::make_shared<SharedLog>();
    // The recorder starts with no demand, so the replayed 7 waits until request(max(1)).
    auto rec = std::make_shared<Recorder<int, Never>>(log, Script{Demand::none(), Demand::none(), -1});
    shared.subscribe(rec);
    EXPECT_EQ(log->entries(), Log{"sub"});
    rec->request(Demand::max(1));
    EXPECT_EQ(log->entries(), (Log{"sub", "7"}));
    rec->cancel();
}

TEST(Subject, ValueSentFromInsideADeliveryComesAfterIt) {
    PassthroughSubject<int> subject;
    std::vector<int> got;
    // The send made from inside the delivery of 1 is queued until that delivery returns, which
    // gives the order 1, -1, 2, -2.
    auto handle = subject | sink([&](int v) {
                      got.push_back(v);
                      if (v == 1) subject.send(2);
                      got.push_back(-v);
                  });
    subject.send(1);
    EXPECT_EQ(got, (std::vector<int>{1, -1, 2, -2}));
}

TEST(AnyPublisher, ErasesAndShares) {
    AnyPublisher<int, Never> p = Just<int>{1} | map([](int v) { return v + 1; });
    auto q = p | eraseToAnyPublisher();
    int got = 0;
    auto h = q | sink([&](int v) { got = v; });
    EXPECT_EQ(got, 2);
}

TEST(AnySubscriber, ClosuresDecideDemand) {
    std::vector<int> got;
    SubscriptionPtr kept;
    // Receiving a value returns none, so no demand is added. The 2 falls outside the first demand
    // of one, and the later request of one lets 3 through.
    auto subscriber = AnySubscriber<int, Never>::make([&](SubscriptionPtr s) { kept = s; s->request(Demand::max(1)); },
                                                      [&](int v) { got.push_back(v); return Demand::none(); },
                                                      [&](Completion<Never>) { got.push_back(-1); });
    PassthroughSubject<int> subject;
    subject.subscribe(subscriber);
    subject.send(1);
    subject.send(2);
    kept->request(Demand::max(1));
    subject.send(3);
    subject.sendFinished();
    EXPECT_EQ(got, (std::vector<int>{1, 3, -1}));
}

TEST(LockProtected, ProducerRunsOnceAndNestedChangesSurvive) {
    int calls = 0;
    // The producer runs once, when the box is made. A change nested inside another change is kept,
    // and the outer closure already sees it (size 3). replace swaps in the whole value.
    auto box = lockProtectedBox([&] { ++calls; return std::vector<int>{1}; });
    EXPECT_EQ(calls, 1);
    box->change([&](std::vector<int>& v) {
        v.push_back(2);
        box->change([](std::vector<int>& inner) { inner.push_back(3); });
        EXPECT_EQ(box->read([](const std::vector<int>& r) { return r.size(); }), 3u);
    });
    EXPECT_EQ(box->uncheckedValue(), (std::vector<int>{1, 2, 3}));
    box->replace({9});
    EXPECT_EQ(box->uncheckedValue(), std::vector<int>{9});
}

} // namespace
} // namespace vx::combine::testing

namespace vx::combine::testing {
namespace {

TEST(Create, SetupMayReturnAHandleThatIsCancelledWithTheSubscription) {
    int cancels = 0;
    // setup may return an AnyCancellable instead of a closure. It is kept with the subscription
    // and cancelled exactly once when the handle is cancelled.
    auto publisher = create<int>([&](CreateSubscriber<int, Never> s) {
        s.send(1);
        return AnyCancellable([&] { ++cancels; });
    });
    int got = 0;
    auto handle = publisher | sink([&](int v) { got = v; });
    EXPECT_EQ(got, 1);
    EXPECT_EQ(cancels, 0);
    handle.cancel();
    EXPECT_EQ(cancels, 1);
}

} // namespace
} // namespace vx::combine::testing
