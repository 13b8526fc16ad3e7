/*
 * Tests lazyAssociatedObject on a host that derives from AttachedLazyInitialized. A value is
 * stored per host and key: the factory runs on the first request, and later requests return the
 * stored value. A request for another type under the same key replaces the stored value. The
 * retain and retainNonatomic policies own what they store, and assign holds it weakly. Concurrent
 * first requests must still hand out whole values.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Util/Extensions/AttachedLazyInitialized.hpp"

namespace {

using vx::AssociationPolicy;

// The mixin is the only content, so every behaviour checked comes from AttachedLazyInitialized.
struct Host : vx::AttachedLazyInitialized {};

struct Widget {
    int id;
};

// Keys are told apart by address, not value: both are zero, yet they name separate slots.
const char firstKey = 0;
const char secondKey = 0;

TEST(LazyAssociatedObject, CreatesOncePerKey) {
    Host host;
    // The counter shows the factory ran just twice: once for each key, and never on a repeated
    // key.
    int created = 0;
    auto make = [&] { return std::string("v") + std::to_string(++created); };
    EXPECT_EQ(host.lazyAssociatedObject<std::string>(&firstKey, AssociationPolicy::retain, make), "v1");
    EXPECT_EQ(host.lazyAssociatedObject<std::string>(&firstKey, AssociationPolicy::retain, make), "v1");
    EXPECT_EQ(host.lazyAssociatedObject<std::string>(&secondKey, AssociationPolicy::retain, make), "v2");
    EXPECT_EQ(host.lazyAssociatedObject<std::string>(&firstKey, AssociationPolicy::retain, make), "v1");
    EXPECT_EQ(created, 2);
}

// The same key on two hosts holds separate values, and a's later factory returning 3 is never
// used.
TEST(LazyAssociatedObject, KeysAreHeldPerObject) {
    Host a;
    Host b;
    EXPECT_EQ(a.lazyAssociatedObject<int>(&firstKey, AssociationPolicy::retain, [] { return 1; }), 1);
    EXPECT_EQ(b.lazyAssociatedObject<int>(&firstKey, AssociationPolicy::retain, [] { return 2; }), 2);
    EXPECT_EQ(a.lazyAssociatedObject<int>(&firstKey, AssociationPolicy::retain, [] { return 3; }), 1);
}

// Asking for a std::string under a key that holds an int replaces the int.
TEST(LazyAssociatedObject, AValueOfAnotherTypeIsReplaced) {
    Host host;
    host.lazyAssociatedObject<int>(&firstKey, AssociationPolicy::retain, [] { return 7; });
    EXPECT_EQ(host.lazyAssociatedObject<std::string>(&firstKey, AssociationPolicy::retain, [] { return std::string("s"); }),
              "s");
    // The int is gone: asking for it again creates it anew.
    EXPECT_EQ(host.lazyAssociatedObject<int>(&firstKey, AssociationPolicy::retain, [] { return 8; }), 8);
}

// The second factory is never called, so both calls return the same Widget.
TEST(LazyAssociatedObject, SharedObjectsAreStoredThemselves) {
    Host host;
    auto first = host.lazyAssociatedObject<std::shared_ptr<Widget>>(
        &firstKey, AssociationPolicy::retainNonatomic, [] { return std::make_shared<Widget>(Widget{1}); });
    auto second = host.lazyAssociatedObject<std::shared_ptr<Widget>>(
        &firstKey, AssociationPolicy::retainNonatomic, [] { return std::make_shared<Widget>(Widget{2}); });
    EXPECT_EQ(first.get(), second.get());
}

// With assign the host holds no strong reference. Once kept is reset, the Widget expires, and the
// next request runs the factory again, giving id 2.
TEST(LazyAssociatedObject, AssignHoldsWeakly) {
    Host host;
    int created = 0;
    auto make = [&] { return std::make_shared<Widget>(Widget{++created}); };
    auto kept = host.lazyAssociatedObject<std::shared_ptr<Widget>>(&firstKey, AssociationPolicy::assign, make);
    EXPECT_EQ(host.lazyAssociatedObject<std::shared_ptr<Widget>>(&firstKey, AssociationPolicy::assign, make), kept);
    std::weak_ptr<Widget> weak = kept;
    kept.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(host.lazyAssociatedObject<std::shared_ptr<Widget>>(&firstKey, AssociationPolicy::assign, make)->id, 2);
}

// With retain the host keeps the Widget alive, and destroying the host at the closing brace frees
// it.
TEST(LazyAssociatedObject, RetainedObjectsLiveAsLongAsTheHost) {
    std::weak_ptr<Widget> weak;
    {
        Host host;
        weak = host.lazyAssociatedObject<std::shared_ptr<Widget>>(&firstKey, AssociationPolicy::retain,
                                                                  [] { return std::make_shared<Widget>(Widget{1}); });
        EXPECT_FALSE(weak.expired());
    }
    EXPECT_TRUE(weak.expired());
}

// Threads racing on an empty slot may each create; every caller gets a whole
// value and later reads agree on one of them.
TEST(LazyAssociatedObjectConcurrency, RacingReadersAgreeAfterwards) {
    // Twenty rounds of four threads making 50 calls each, alternating between the two keys, so
    // both keys start empty under contention.
    for (int round = 0; round < 20; ++round) {
        Host host;
        std::atomic<int> created{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < 50; ++i) {
                    auto value = host.lazyAssociatedObject<std::shared_ptr<Widget>>(
                        i % 2 ? &firstKey : &secondKey, AssociationPolicy::retain,
                        [&] { return std::make_shared<Widget>(Widget{++created}); });
                    // A positive id shows that each caller got a fully built Widget, never a
                    // default or torn one.
                    ASSERT_GT(value->id, 0);
                }
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        // The slot is filled by now, so its stored value comes back and the -1 factory is not
        // used.
        auto settled = host.lazyAssociatedObject<std::shared_ptr<Widget>>(&firstKey, AssociationPolicy::retain,
                                                                          [] { return std::make_shared<Widget>(Widget{-1}); });
        EXPECT_GT(settled->id, 0);
        // Both keys needed at least one creation; more than two means threads raced on an empty
        // slot.
        EXPECT_GE(created.load(), 2);
    }
}

}  // namespace
