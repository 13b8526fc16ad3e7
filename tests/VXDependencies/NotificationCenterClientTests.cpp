/*
 * Tests the notification-center dependency client in several forms: its live value over a fresh
 * center, its noop value, and the values that use the default center. It also tests the client's
 * two ways of consuming notifications, a demand-driven publisher and an async stream.
 * CallbackObserver forwards the one selector it answers to a closure. DemandRecorder keeps the
 * subscription it is handed, so each test gives out demand by hand. Recording wraps a live
 * client's add and remove closures, logging each call before passing it on. Consumer and
 * postUntilSeen drive a stream from a spawned task and keep posting until a notification arrives,
 * since a post that finds no waiting consumer is not handed over.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "VXDependencies/Dep+NotificationCenter.hpp"
#include "combine/AnySubscriber.hpp"
#include "dispatch/DispatchQueue.hpp"
#include "support/concurrency/RunMainLoop.hpp"
#include "tasks/BlockingWait.hpp"
#include "tasks/Task.hpp"

namespace vx {
namespace {

using Client = NotificationCenter::Dependency;
using notifications::Notification;
using Name = Client::Name;

// Each call builds a new center, so the observers and posts of one test never meet those of
// another, as they could on the default center.
Client liveOverNewCenter() {
    return Client::live([] { return notifications::NotificationCenter::make(); });
}

// Calls `onNotification` for the one selector it answers.
class CallbackObserver final : public notifications::NotificationObserver {
public:
    explicit CallbackObserver(std::function<void(const Notification&)> onNotification)
        : onNotification_(std::move(onNotification)) {}
    // Any other selector is refused; the noop test registers with "not answered:" to show that
    // noop skips the check a real center would make.
    bool respondsToSelector(std::string_view selector) const override { return selector == "on:"; }
    // The selector argument is ignored here, so respondsToSelector is the only filter on what
    // reaches the closure.
    void perform(std::string_view, const Notification& notification) override { onNotification_(notification); }

private:
    std::function<void(const Notification&)> onNotification_;
};

// A subscriber whose demand the test hands out, recording what it receives.
struct DemandRecorder {
    std::mutex mutex;
    std::vector<Client::NotificationBox> boxes;
    int completions = 0;
    combine::SubscriptionPtr subscription;

    // The subscriber stores its subscription in `subscription`, so tests call request and cancel
    // on it directly. Each box is appended under the mutex and answered with Demand::none, so no
    // demand is added beyond what the test requested. Completions are only counted.
    combine::SubscriberPtr<Client::NotificationBox, combine::Never> subscriber() {
        return combine::AnySubscriber<Client::NotificationBox, combine::Never>::make(
            [this](combine::SubscriptionPtr s) { subscription = std::move(s); },
            [this](Client::NotificationBox box) {
                std::lock_guard lock(mutex);
                boxes.push_back(std::move(box));
                return combine::Demand::none();
            },
            [this](combine::Completion<combine::Never>) { ++completions; });
    }
    // Copies the names under the same lock the receive closure takes, so a delivery from another
    // thread cannot grow `boxes` during the loop.
    std::vector<std::string> names() {
        std::lock_guard lock(mutex);
        std::vector<std::string> out;
        for (const auto& box : boxes) out.push_back(box->read([](const Notification& n) { return n.name; }));
        return out;
    }
};

TEST(NotificationCenterClient, PublisherBoxesEachNotificationAndDropsWhatFindsNoDemand) {
    auto client = liveOverNewCenter();
    DemandRecorder recorder;
    client.publisher(Name("A")).subscribe(recorder.subscriber());
    ASSERT_TRUE(recorder.subscription);
    client.post(Name("A"), nullptr, notifications::UserInfo{{"n", 0}});  // nobody asked yet: dropped
    recorder.subscription->request(combine::Demand::max(2));
    client.post(Name("B"));  // another name
    // With a demand of 2, n = 1 and n = 2 are delivered and n = 3 finds none; the request of 5
    // that follows delivers nothing, which shows n = 3 was dropped, not buffered.
    for (int n = 1; n <= 3; ++n) client.post(Name("A"), nullptr, notifications::UserInfo{{"n", n}});
    recorder.subscription->request(combine::Demand::max(5));
    ASSERT_EQ(recorder.boxes.size(), 2u) << "the one beyond demand was not kept";
    // Two separate posts must give two separate boxes, not one shared box.
    EXPECT_NE(recorder.boxes[0], recorder.boxes[1]) << "a box of its own each";
    for (int i = 0; i < 2; ++i) {
        recorder.boxes[i]->read([&](const Notification& n) {
            EXPECT_EQ(n.name, "A");
            EXPECT_EQ(std::any_cast<int>(n.userInfo->at("n")), i + 1);
        });
    }
    // This post uses one unit of the later demand of 5, so the count goes from 2 to 3.
    client.post(Name("A"));
    EXPECT_EQ(recorder.names().size(), 3u);
    recorder.subscription->cancel();
    client.post(Name("A"));
    EXPECT_EQ(recorder.names().size(), 3u) << "nothing after cancel";
    EXPECT_EQ(recorder.completions, 0) << "it never finishes";
}

TEST(NotificationCenterClient, NoopDoesNothingAndItsPublisherFinishesAtOnce) {
    const Client& noop = Client::noop();
    DemandRecorder recorder;
    noop.publisher(Name("A")).subscribe(recorder.subscriber());
    // The noop publisher finishes during subscribe itself, before any demand is requested.
    EXPECT_EQ(recorder.completions, 1);
    EXPECT_TRUE(recorder.boxes.empty());

    // Its other closures leave the default center alone.
    auto center = notifications::NotificationCenter::defaultCenter();
    int calls = 0;
    auto observer = std::make_shared<CallbackObserver>([&](const Notification&) { ++calls; });
    // The observer is registered directly on the shared default center, so any post or removal
    // that noop forwarded would show in `calls` or in the final post.
    center->addObserver(observer, "on:", "noop test", nullptr);
    noop.post(Name("noop test"));
    noop.addObserver(observer, "not answered:", Name("noop test"), nullptr);  // would throw on a center
    noop.removeObserver(observer);
    EXPECT_EQ(calls, 0);
    center->post("noop test");
    EXPECT_EQ(calls, 1) << "the observer is still registered";
    // The default center outlives this test, so the observer is taken off it by hand.
    center->removeObserver(observer.get());
}

TEST(NotificationCenterClient, LiveAndTestValuesUseTheDefaultCenter) {
    // Each client must both deliver a direct post on the default center and post into it, so
    // `calls` reaches 2. After removeObserver, the third post adds nothing.
    for (const Client& client : {Client::liveValue(), Client::testValue(), notificationCenter()}) {
        int calls = 0;
        auto observer = std::make_shared<CallbackObserver>([&](const Notification&) { ++calls; });
        client.addObserver(observer, "on:", Name("default center test"), nullptr);
        notifications::NotificationCenter::defaultCenter()->post("default center test");
        client.post(Name("default center test"));
        client.removeObserver(observer);
        client.post(Name("default center test"));
        EXPECT_EQ(calls, 2);
    }
}

// A post on another thread whose observer waits for the main thread, while the main
// thread posts through the same client: both finish.
TEST(NotificationCenterClient, AnObserverWaitingForTheMainThreadDoesNotBlockItsPosts) {
    auto client = liveOverNewCenter();
    std::atomic<bool> inObserver{false};
    std::atomic<bool> mainPosted{false};
    // Runs on the poster's thread. For "work" it blocks in a sync onto the main queue, which only
    // finishes once the main thread runs its loop.
    auto observer = std::make_shared<CallbackObserver>([&](const Notification& n) {
        if (n.name != "work") return;
        inObserver = true;
        dispatch::DispatchQueue::main().sync([] {});
    });
    client.addObserver(observer, "on:", Name("work"), nullptr);
    auto workerDone = std::make_shared<std::atomic<bool>>(false);
    std::thread worker([&client, workerDone] {
        client.post(Name("work"));
        *workerDone = true;
    });
    while (!inObserver) std::this_thread::yield();
    // It polls every 10 ms up to 500 times, about 5 seconds, and aborts instead of letting a
    // deadlock hang the test run.
    std::thread watchdog([workerDone] {
        // A deadlock must fail the run, not hang it.
        for (int i = 0; i < 500 && !*workerDone; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!*workerDone) {
            std::fprintf(stderr, "deadlock: a post through the client waited for an observer\n");
            std::abort();
        }
    });
    // If posting held a lock while the worker's observer waits, this call would block. The main
    // loop would then never run, and neither post could finish.
    client.post(Name("other"));  // must not wait for the worker's post
    mainPosted = true;
    // Running the main loop executes the observer's sync block, which lets the worker's post
    // return and set workerDone.
    EXPECT_TRUE(test::runMainLoopUntil([&] { return workerDone->load(); }));
    worker.join();
    watchdog.join();
    EXPECT_TRUE(mainPosted);
}

// What a client around the live one saw of observers being added and removed.
struct Recording {
    // Addresses are kept only for comparison; file and line are whatever the client passed down.
    struct Call {
        const void* observer;
        std::optional<std::string> name;
        const void* object;
        std::string file;
        std::uint32_t line;
    };
    std::mutex mutex;
    std::vector<Call> added;
    std::vector<Call> removed;
    // A weak pointer, so the recording itself does not keep the observer alive and observerGone
    // can tell whether anything still holds it.
    std::weak_ptr<notifications::NotificationObserver> lastObserver;

    // The returned client is a copy of `live` with the two closures replaced. Each replacement
    // logs under the mutex, releases it, then forwards to the copy of `live` it captured. The
    // selector check requires every observer added through this client to use the stream's
    // selector.
    Client around(Client live) {
        Client client = live;
        client._addObserver = [this, live](const Client::ObserverPtr& observer, const std::string& selector,
                                           const std::optional<Name>& name, const Client::Object& object,
                                           const char* file, std::uint32_t line) {
            {
                std::lock_guard lock(mutex);
                added.push_back({observer.get(), name ? std::optional(name->rawValue) : std::nullopt, object.get(),
                                 file, line});
                lastObserver = observer;
            }
            EXPECT_EQ(selector, "onNotificationWithNotification:");
            live._addObserver(observer, selector, name, object, file, line);
        };
        client._removeObserver = [this, live](const Client::ObserverPtr& observer, const std::optional<Name>& name,
                                              const Client::Object& object, const char* file, std::uint32_t line) {
            {
                std::lock_guard lock(mutex);
                removed.push_back({observer.get(), name ? std::optional(name->rawValue) : std::nullopt, object.get(),
                                   file, line});
            }
            live._removeObserver(observer, name, object, file, line);
        };
        return client;
    }
    bool observerGone() {
        std::lock_guard lock(mutex);
        return lastObserver.expired();
    }
};

// Waits for notifications of the stream in a task: the first one, then, when `second`
// is set, a second one after the test lets it go on (it is busy until then).
struct Consumer {
    std::atomic<bool> gotFirst{false};
    std::atomic<bool> goOn{false};
    std::mutex mutex;
    std::vector<std::string> seen;

    // Records each notification's tag, or "?" without userInfo. With `second` false it leaves
    // after the first. With it true, it spins on goOn without awaiting, so posts during that time
    // find no waiting consumer; the next one received then ends the loop. Leaving the loop ends
    // the stream.
    static tasks::Task<> run(tasks::AsyncStream<Notification> stream, Consumer& c, bool second) {
        while (auto n = co_await stream.next()) {
            {
                std::lock_guard lock(c.mutex);
                c.seen.push_back(n->userInfo ? std::any_cast<std::string>(n->userInfo->at("tag")) : "?");
            }
            // exchange returns the earlier value, so the first notification sets the flag and goes
            // on, and any later one breaks out.
            if (c.gotFirst.exchange(true)) break;
            if (!second) break;
            while (!c.goOn) std::this_thread::yield();  // busy
        }
    }
    size_t count() {
        std::lock_guard lock(mutex);
        return seen.size();
    }
};

// Posts `tag` until the consumer has seen `count` notifications (it may not wait yet).
void postUntilSeen(const Client& client, Consumer& consumer, const char* tag, size_t count) {
    // The 5-second limit turns a consumer that never receives anything into a failed assertion
    // rather than a hang.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (consumer.count() < count && std::chrono::steady_clock::now() < limit) {
        client.post(Name("ping"), nullptr, notifications::UserInfo{{"tag", std::string(tag)}});
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TEST(NotificationCenterClient, StreamHandsOverOnlyWhatAWaitingConsumerAwaits) {
    Recording recording;
    auto client = recording.around(liveOverNewCenter());
    Consumer consumer;
    std::promise<void> done;
    tasks::spawn(Consumer::run(client.notifications(Name("ping")), consumer, true),
                 [&](tasks::Outcome<void>) { done.set_value(); });
    // Several "first" posts may go out before one arrives; once one is seen the consumer is busy
    // and posting stops.
    postUntilSeen(client, consumer, "first", 1);
    ASSERT_TRUE(consumer.gotFirst);
    // This post lands while the consumer spins, so it must be missing from `seen`.
    client.post(Name("ping"), nullptr, notifications::UserInfo{{"tag", std::string("while busy")}});
    consumer.goOn = true;
    postUntilSeen(client, consumer, "later", 2);
    ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(consumer.seen, (std::vector<std::string>{"first", "later"}));
    // The task leaving its loop must remove the stream's observer exactly once.
    EXPECT_EQ(recording.removed.size(), 1u) << "leaving the loop removed the observer";
}

TEST(NotificationCenterClient, EndingTheStreamRemovesTheObserverOnce) {
    auto object = std::make_shared<int>(1);
    // true cancels the task while it awaits a second notification; false lets it leave the loop
    // after the first.
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancelling the task" : "leaving the loop");
        Recording recording;
        auto live = liveOverNewCenter();
        auto client = recording.around(live);
        Consumer consumer;
        std::promise<void> done;
        // The stream is created on the next line, so the recorded add must carry that line, the
        // caller's and not the implementation's.
        const std::uint32_t line = __LINE__ + 1;
        auto stream = client.notifications(Name("ping"), object);
        auto handle = tasks::spawn(Consumer::run(std::move(stream), consumer, cancel),
                                   [&](tasks::Outcome<void>) { done.set_value(); });
        ASSERT_EQ(recording.added.size(), 1u);
        EXPECT_EQ(recording.added[0].line, line) << "the caller's line";
        EXPECT_NE(recording.added[0].file.find("NotificationCenterClientTests.cpp"), std::string::npos);
        const auto postPing = [&](const char* tag) {
            // Posts go through `live`, not the wrapper, so the recording holds only add and remove
            // calls.
            live.post(Name("ping"), object, notifications::UserInfo{{"tag", std::string(tag)}});
        };
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (consumer.count() < 1 && std::chrono::steady_clock::now() < limit) {
            postPing("first");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (cancel) {
            // The busy loop checks only goOn, so it is released before the cancel.
            consumer.goOn = true;  // it waits for the next one now, or soon
            handle.cancel();
        }
        ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
        ASSERT_EQ(recording.removed.size(), 1u);
        const auto& removal = recording.removed[0];
        // The removal must name the same observer, name and object as the add, while its file is
        // the implementation's own.
        EXPECT_EQ(removal.observer, recording.added[0].observer);
        EXPECT_EQ(removal.name, std::optional<std::string>("ping"));
        EXPECT_EQ(removal.object, object.get());
        EXPECT_NE(removal.file.find("Dep+NotificationCenter.cpp"), std::string::npos) << "the operation's own file";
        EXPECT_TRUE(recording.observerGone()) << "nothing holds the observer any more";
        // After removal a post must not reach the consumer and must not cause a second removal.
        postPing("after");
        EXPECT_EQ(consumer.seen, (std::vector<std::string>{"first"}));
        EXPECT_EQ(recording.removed.size(), 1u);
    }
}

}  // namespace
}  // namespace vx
