/*
 * Tests NotificationCenter's dispatch: which registrations a post reaches and in what order, and
 * what each form of removal takes away. They also cover removal or release during a post, posting
 * from inside a post, refused registrations, user info, and use from several threads at once.
 * TestObserver answers only the selectors it was built with and forwards every perform to its
 * callback. Logging builds such observers so that each call appends its selector to a
 * mutex-guarded log, which take() drains. Tests that register with a label as the selector can
 * read the log as the list of registrations a post reached, in call order.
 */
#include <gtest/gtest.h>

#include <any>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "notifications/NotificationCenter.hpp"
#include "support/concurrency/RunWithin.hpp"

namespace vx::notifications {
namespace {

using Log = std::vector<std::string>;

// Answers the selectors it was made with; each call runs `onCall` with the selector.
class TestObserver final : public NotificationObserver {
public:
    using OnCall = std::function<void(std::string_view selector, const Notification&)>;
    TestObserver(std::vector<std::string> selectors, OnCall onCall)
        : selectors_(std::move(selectors)), onCall_(std::move(onCall)) {}

    bool respondsToSelector(std::string_view selector) const override {
        for (const auto& s : selectors_) {
            if (s == selector) return true;
        }
        return false;
    }
    void perform(std::string_view selector, const Notification& notification) override {
        onCall_(selector, notification);
    }

private:
    std::vector<std::string> selectors_;
    OnCall onCall_;
};

// An observer that logs each call's selector, thread-safely.
struct Logging {
    std::mutex mutex;
    Log log;

    std::shared_ptr<TestObserver> observer(std::vector<std::string> selectors) {
        // The callback captures this, so the Logging must outlive its observers and any post that
        // calls them; each test declares it before the observers it makes.
        return std::make_shared<TestObserver>(std::move(selectors), [this](std::string_view s, const Notification&) {
            std::lock_guard lock(mutex);
            log.emplace_back(s);
        });
    }
    // Hands back the calls logged since the last take and empties the log, so each check sees only
    // what the post just before it caused.
    Log take() {
        std::lock_guard lock(mutex);
        return std::exchange(log, {});
    }
};

// Each call makes a new int, so two results compare unequal as pointers though both hold 7; the
// sameAsX post shows objects are matched by pointer, not by value.
std::shared_ptr<const void> object() { return std::make_shared<int>(7); }

TEST(NotificationCenter, MatchesByNameAndObjectIdentity) {
    auto center = NotificationCenter::make();
    auto x = object();
    auto y = object();
    auto sameAsX = object();  // equal to X in value, but another object
    Logging logging;
    struct Registration {
        const char* label;
        std::optional<std::string> name;
        std::shared_ptr<const void> object;
    };
    const std::vector<Registration> registrations{
        {"A,X", "A", x}, {"A,any", "A", nullptr}, {"any,X", std::nullopt, x}, {"any,any", std::nullopt, nullptr},
        {"B,any", "B", nullptr}};
    std::vector<std::shared_ptr<TestObserver>> observers;
    for (const auto& r : registrations) {
        observers.push_back(logging.observer({r.label}));
        center->addObserver(observers.back(), r.label, r.name, r.object);
    }
    struct Post {
        const char* name;
        std::shared_ptr<const void> object;
        const char* objectLabel;
        Log called;
    };
    // Expected lists follow registration order, not how closely a registration matches: B with X
    // reaches any,X and any,any before B,any because those were added first. C, a name nobody
    // registered, still reaches both any-name registrations. A null object reaches only any-object
    // ones.
    const std::vector<Post> posts{
        {"A", x, "X", {"A,X", "A,any", "any,X", "any,any"}},
        {"A", y, "Y", {"A,any", "any,any"}},
        {"A", nullptr, "none", {"A,any", "any,any"}},
        {"B", x, "X", {"any,X", "any,any", "B,any"}},
        {"B", y, "Y", {"any,any", "B,any"}},
        {"B", nullptr, "none", {"any,any", "B,any"}},
        {"A", sameAsX, "equal to X", {"A,any", "any,any"}},
        {"C", x, "X", {"any,X", "any,any"}},
    };
    for (const auto& p : posts) {
        SCOPED_TRACE(std::string(p.name) + " with " + p.objectLabel);
        center->post(p.name, p.object);
        EXPECT_EQ(logging.take(), p.called);
    }
}

TEST(NotificationCenter, RemovesWhatTheRemovalNames) {
    auto x = object();
    struct Case {
        const char* label;
        std::optional<std::string> name;
        bool withObject;
        Log remaining;  // of the registrations A/any, A/X, any/any, B/X, after a post of A/X and one of B/X
    };
    // A removal naming A takes only registrations under A, never any-name ones, and one naming X
    // takes only registrations for X. So A with X leaves A,any in place, A alone takes both A
    // entries, and naming neither takes all four. For A alone, the A post then reaches any,any,
    // and the B post reaches any,any and B,X.
    const std::vector<Case> cases{
        {"observer, any, any", std::nullopt, false, {}},
        {"observer, A, any", "A", false, {"any,any", "any,any", "B,X"}},
        {"observer, A, X", "A", true, {"A,any", "any,any", "any,any", "B,X"}},
        {"observer, B, X", "B", true, {"A,any", "A,X", "any,any", "any,any"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto center = NotificationCenter::make();
        Logging logging;
        auto observer = logging.observer({"A,any", "A,X", "any,any", "B,X"});
        auto bystander = logging.observer({"other"});
        center->addObserver(observer, "A,any", "A", nullptr);
        center->addObserver(observer, "A,X", "A", x);
        center->addObserver(observer, "any,any", std::nullopt, nullptr);
        center->addObserver(observer, "B,X", "B", x);
        center->addObserver(bystander, "other", std::nullopt, nullptr);
        // A nullptr object means the removal names no object, so it matches registrations for X
        // and for any object alike.
        center->removeObserver(observer.get(), c.name, c.withObject ? x : nullptr);
        center->post("A", x);
        center->post("B", x);
        Log expected = c.remaining;
        // The other observer's registration is never touched; it comes last in each post.
        Log got;
        for (auto& s : logging.take()) {
            if (s != "other") got.push_back(s);
        }
        EXPECT_EQ(got, expected);
    }
}

TEST(NotificationCenter, AnObserverRemovedByAnEarlierOneOfTheSamePostIsNotCalled) {
    auto center = NotificationCenter::make();
    Logging logging;
    auto second = logging.observer({"second"});
    // first runs before second in the post for A and removes all of second's registrations; the
    // expected log shows the removal holds for the rest of that same post.
    auto first = std::make_shared<TestObserver>(std::vector<std::string>{"first"},
                                                [&](std::string_view, const Notification&) {
                                                    logging.log.push_back("first");
                                                    center->removeObserver(second.get());
                                                });
    center->addObserver(first, "first", "A", nullptr);
    center->addObserver(second, "second", "A", nullptr);
    center->post("A");
    EXPECT_EQ(logging.take(), (Log{"first"}));
}

TEST(NotificationCenter, ARemovalOnAnotherThreadHoldsForEveryLaterPost) {
    auto center = NotificationCenter::make();
    std::atomic<int> calls{0};
    auto observer = std::make_shared<TestObserver>(std::vector<std::string>{"on"},
                                                   [&](std::string_view, const Notification&) { ++calls; });
    center->addObserver(observer, "on", "A", nullptr);
    std::atomic<bool> removed{false};
    std::atomic<int> callsAfterRemoval{0};
    test::runWithin(std::chrono::seconds(10),
                    {[&] {
                         // Posts go on while the removal happens; a post that starts after the
                         // removal returned must not find the observer.
                         for (int i = 0; i < 2000; ++i) {
                             // removed is read before the snapshot and before the post. If it is
                             // already true, the removal returned before this post began, so any
                             // call during the post counts. A post that overlaps the removal may
                             // still reach the observer and is not counted.
                             const bool after = removed.load();
                             const int before = calls.load();
                             center->post("A");
                             if (after) callsAfterRemoval += calls.load() - before;
                         }
                     },
                     [&] {
                         // Lets the posting loop get under way so the removal lands among posts
                         // rather than before the first.
                         std::this_thread::sleep_for(std::chrono::milliseconds(1));
                         center->removeObserver(observer.get(), "A");
                         removed = true;
                     }});
    EXPECT_EQ(callsAfterRemoval, 0);
    // Once both threads are done, a further post must not reach the observer either.
    const int before = calls;
    center->post("A");
    EXPECT_EQ(calls, before);
}

TEST(NotificationCenter, AReleasedObserverIsNeverCalled) {
    auto center = NotificationCenter::make();
    Logging logging;
    auto kept = logging.observer({"kept"});
    auto released = logging.observer({"released"});
    // The weak pointer expiring after reset shows the center keeps no owning reference; the post
    // that follows skips the released observer.
    std::weak_ptr<TestObserver> releasedWeak = released;
    center->addObserver(released, "released", "A", nullptr);
    center->addObserver(kept, "kept", "A", nullptr);
    released.reset();
    EXPECT_TRUE(releasedWeak.expired());
    center->post("A");
    EXPECT_EQ(logging.take(), (Log{"kept"}));

    // Released by an earlier observer of the same post.
    auto victim = logging.observer({"victim"});
    // releaser is added before victim on B and drops the test's only reference to victim during
    // the post, so victim must not be called; releaser logs nothing, hence the empty log.
    auto releaser = std::make_shared<TestObserver>(std::vector<std::string>{"releaser"},
                                                   [&](std::string_view, const Notification&) { victim.reset(); });
    center->addObserver(releaser, "releaser", "B", nullptr);
    center->addObserver(victim, "victim", "B", nullptr);
    center->post("B");
    EXPECT_TRUE(logging.take().empty());
}

TEST(NotificationCenter, AnObserverMayPostFromInsideAPost) {
    auto center = NotificationCenter::make();
    Log log;
    auto observer = std::make_shared<TestObserver>(std::vector<std::string>{"onA", "onB"},
                                                   [&](std::string_view s, const Notification& n) {
                                                       log.push_back(std::string(s) + " begins");
                                                       // Only the A call posts B. The inner post runs to
                                                       // its end inside the outer perform, as the nested
                                                       // log order shows, so a center holding a
                                                       // non-reentrant lock while calling observers could
                                                       // not pass this.
                                                       if (n.name == "A") center->post("B");
                                                       log.push_back(std::string(s) + " ends");
                                                   });
    center->addObserver(observer, "onA", "A", nullptr);
    center->addObserver(observer, "onB", "B", nullptr);
    center->post("A");
    EXPECT_EQ(log, (Log{"onA begins", "onB begins", "onB ends", "onA ends"}));
}

TEST(NotificationCenter, AnObserverThatDoesNotAnswerTheSelectorIsRefusedAtRegistration) {
    auto center = NotificationCenter::make();
    Logging logging;
    auto observer = logging.observer({"known:"});
    // Both a selector the observer does not answer and a null observer throw
    // std::invalid_argument, and neither leaves a registration behind, as the empty log after the
    // post shows.
    EXPECT_THROW(center->addObserver(observer, "unknown:", "A", nullptr), std::invalid_argument);
    EXPECT_THROW(center->addObserver(nullptr, "known:", "A", nullptr), std::invalid_argument);
    center->post("A");
    EXPECT_TRUE(logging.take().empty());
}

TEST(NotificationCenter, UserInfoArrivesAsPosted) {
    auto center = NotificationCenter::make();
    std::vector<Notification> seen;
    auto observer = std::make_shared<TestObserver>(std::vector<std::string>{"on"},
                                                   [&](std::string_view, const Notification& n) { seen.push_back(n); });
    center->addObserver(observer, "on", std::nullopt, nullptr);
    auto x = object();
    // No user info and an empty UserInfo must stay apart: the first arrives as nullopt, the second
    // as a present but empty map.
    center->post("none");
    center->post("empty", nullptr, UserInfo{});
    // Values travel as std::any and must be read back with the exact stored type, hence
    // std::string rather than a string literal for text.
    center->post("values", x, UserInfo{{"count", 3}, {"text", std::string("drei")}});
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_FALSE(seen[0].userInfo.has_value());
    ASSERT_TRUE(seen[1].userInfo.has_value());
    EXPECT_TRUE(seen[1].userInfo->empty());
    ASSERT_TRUE(seen[2].userInfo.has_value());
    EXPECT_EQ(seen[2].object, x);
    EXPECT_EQ(std::any_cast<int>(seen[2].userInfo->at("count")), 3);
    EXPECT_EQ(std::any_cast<std::string>(seen[2].userInfo->at("text")), "drei");
}

// Posting, adding and removing from four threads at once: nothing is lost or raced.
TEST(NotificationCenter, FourThreadsPostAddAndRemoveAtOnce) {
    auto center = NotificationCenter::make();
    std::atomic<long> calls{0};
    auto steady = std::make_shared<TestObserver>(std::vector<std::string>{"on"},
                                                 [&](std::string_view, const Notification&) { ++calls; });
    // calls counts only steady, since transients post echo instead; so after the threads end,
    // calls must equal posts.
    center->addObserver(steady, "on", "tick", nullptr);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    std::atomic<long> posts{0};
    auto poster = [&] {
        while (std::chrono::steady_clock::now() < until) {
            center->post("tick");
            ++posts;
        }
    };
    auto churner = [&](const char* name) {
        // name is copied because it is churner's parameter and is gone once churner returns;
        // everything else refers to the test's locals, which outlive the threads.
        return [&, name] {
            while (std::chrono::steady_clock::now() < until) {
                auto transient = std::make_shared<TestObserver>(
                    std::vector<std::string>{"on"}, [&](std::string_view, const Notification&) { center->post("echo"); });
                center->addObserver(transient, "on", name, nullptr);
                center->addObserver(transient, "on", "tick", nullptr);
                center->post(name);
                center->removeObserver(transient.get(), "tick");
                // The name registration is removed explicitly only when posts happens to be even.
                // Otherwise transient is released at the end of the iteration while still
                // registered, so both ways out are exercised.
                if (posts % 2 == 0) center->removeObserver(transient.get());
            }
        };
    };
    test::runWithin(std::chrono::seconds(30), {poster, poster, churner("one"), churner("two")});
    const long before = calls;
    center->post("tick");
    EXPECT_EQ(before, posts) << "the steady observer saw every post";
    EXPECT_EQ(calls, before + 1) << "only the steady observer is left on \"tick\"";
}

}  // namespace
}  // namespace vx::notifications
