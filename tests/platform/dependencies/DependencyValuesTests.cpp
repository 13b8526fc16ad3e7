/*
 * Tests a dependency container where a key is a type with a static liveValue and, optionally,
 * previewValue and testValue. A DependencyValues picks the factory by its context, builds each
 * default once per context and caches it, and keeps its own overrides. withDependencies lays
 * overrides over the current values for a scope on the calling thread, DependencyProperty reads
 * them through a function-call syntax, and Dependency<Key> keeps the values in force when it was
 * made. The cases also cover parsing context names, concurrent first builds, retry after a throw,
 * a key that needs itself, and carrying values to another thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "dependencies/Dependencies.hpp"

namespace deps = vx::deps;
using deps::DependencyContext;
using deps::DependencyValues;

namespace {

// A fresh key per tag, so each test counts builds of values nobody else has built.
template <int Tag>
struct CountingKey {
    using Value = std::string;
    // Static inline members are separate for each Tag, so each test counts builds of its own key.
    static inline std::atomic<int> liveBuilds{0};
    static inline std::atomic<int> previewBuilds{0};
    static inline std::atomic<int> testBuilds{0};
    static Value liveValue() {
        ++liveBuilds;
        return "live";
    }
    static Value previewValue() {
        ++previewBuilds;
        return "preview";
    }
    static Value testValue() {
        ++testBuilds;
        return "test";
    }
};

// Only a live value: previews and tests fall back to that very instance.
template <int Tag>
struct LiveOnlyKey {
    using Value = std::shared_ptr<int>;
    static inline std::atomic<int> liveBuilds{0};
    static Value liveValue() {
        ++liveBuilds;
        return std::make_shared<int>(Tag);
    }
};

struct NameKey {
    using Value = std::string;
    static Value liveValue() { return "live name"; }
    static Value testValue() { return "test name"; }
};

struct NumberKey {
    using Value = int;
    static Value liveValue() { return 1; }
    static Value testValue() { return 10; }
};

// Both are called like functions, as name(), to read the current value, and can be set as
// values.set(name, ...) or number.set(values, ...).
inline constexpr deps::DependencyProperty<NameKey> name{};
inline constexpr deps::DependencyProperty<NumberKey> number{};

// A client that is its own key.
struct Greeter {
    // No Value alias here: the key type is itself the value, and callers reach greet through it.
    std::function<std::string(const std::string&)> greet;

    static Greeter liveValue() {
        return {[](const std::string& who) { return "Hello, " + who; }};
    }
    static Greeter testValue() {
        return {[](const std::string& who) { return "test " + who; }};
    }
};

// Test values are rebuilt for every test, so these keys run their test factory in each
// test, even when the tests are repeated.
struct SlowKey {
    using Value = std::shared_ptr<int>;
    // builds persists across repeated tests, so the tests compare against a count taken first.
    static inline std::atomic<int> builds{0};
    static Value liveValue() { return std::make_shared<int>(0); }
    // The 20 ms pause keeps the first build running long enough for concurrent readers to overlap
    // it.
    static Value testValue() {
        ++builds;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return std::make_shared<int>(7);
    }
};

struct FlakyKey {
    using Value = int;
    static inline std::atomic<int> attempts{0};
    static Value liveValue() { return 0; }
    static Value testValue() {
        // Odd attempts throw: attempt 1 throws and attempt 2 returns 5. Each test makes two
        // attempts, so every run starts on an odd attempt.
        if (++attempts % 2 == 1) {
            throw std::runtime_error("not yet");
        }
        return 5;
    }
};

void setName(DependencyValues& values, std::string value) {
    values.set<NameKey>(std::move(value));
}

}  // namespace

TEST(DependencyContext, TheTestMainRunsInTheTestContext) {
    EXPECT_EQ(deps::processContext(), DependencyContext::test);
    EXPECT_TRUE(deps::isTesting());
    EXPECT_EQ(DependencyValues().context(), DependencyContext::test);
}

TEST(DependencyContext, ParsesItsNames) {
    struct Case {
        const char* text;
        std::optional<DependencyContext> expected;
    };
    // Names match exactly and are case-sensitive: "", "Test" and "previews" are rejected, and
    // every valid name round-trips through toString.
    const Case cases[] = {
        {"live", DependencyContext::live},   {"preview", DependencyContext::preview},
        {"test", DependencyContext::test},   {"", std::nullopt},
        {"Test", std::nullopt},              {"previews", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(deps::parseDependencyContext(c.text), c.expected) << c.text;
        if (c.expected) {
            EXPECT_EQ(deps::toString(*c.expected), c.text);
        }
    }
}

TEST(DependencyValues, TheContextPicksTheValue) {
    using Full = CountingKey<1>;
    using LiveOnly = LiveOnlyKey<1>;
    struct Case {
        DependencyContext context;
        std::string full;
    };
    const Case cases[] = {
        {DependencyContext::live, "live"},
        {DependencyContext::preview, "preview"},
        {DependencyContext::test, "test"},
    };
    // LiveOnly has no preview or test factory, so every context returns this same pointer, and the
    // live factory runs once.
    const auto liveInstance = DependencyValues(DependencyContext::live).get<LiveOnly>();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(deps::toString(c.context)));
        // Through values made for the context, through a scope that sets it, and through
        // the process context.
        EXPECT_EQ(DependencyValues(c.context).get<Full>(), c.full);
        deps::withDependencies([&](DependencyValues& values) { values.setContext(c.context); },
                               [&] { EXPECT_EQ(deps::current<Full>(), c.full); });
        // The process context is saved and restored so later tests still run in the test context.
        const auto before = deps::processContext();
        deps::setProcessContext(c.context);
        EXPECT_EQ(deps::current<Full>(), c.full);
        EXPECT_EQ(DependencyValues().get<Full>(), c.full);
        deps::setProcessContext(before);
        // Without its own preview or test value a key gives the live instance itself.
        EXPECT_EQ(DependencyValues(c.context).get<LiveOnly>(), liveInstance);
    }
    EXPECT_EQ(LiveOnly::liveBuilds, 1);
}

// Three rounds, each reading through three contexts plus current() and Dependency, must still run
// each factory once. Test builds are counted as a difference because test values are rebuilt in
// each test.
TEST(DependencyValues, EachValueIsBuiltOncePerContext) {
    using Key = CountingKey<2>;
    const int testBuildsBefore = Key::testBuilds;
    for (int round = 0; round < 3; ++round) {
        for (auto context : {DependencyContext::live, DependencyContext::preview, DependencyContext::test}) {
            DependencyValues(context).get<Key>();
        }
        deps::current<Key>();
        deps::Dependency<Key>().get();
    }
    EXPECT_EQ(Key::liveBuilds, 1);
    EXPECT_EQ(Key::previewBuilds, 1);
    EXPECT_EQ(Key::testBuilds - testBuildsBefore, 1);
}

// go releases eight threads together. One build must serve them all, and every thread gets the
// same shared_ptr.
TEST(DependencyValues, ConcurrentFirstReadsBuildOneValue) {
    const int buildsBefore = SlowKey::builds;
    constexpr int threadCount = 8;
    std::vector<SlowKey::Value> seen(threadCount);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < threadCount; ++i) {
        threads.emplace_back([&, i] {
            while (!go) {
                std::this_thread::yield();
            }
            seen[i] = deps::current<SlowKey>();
        });
    }
    go = true;
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(SlowKey::builds - buildsBefore, 1);
    for (const auto& value : seen) {
        EXPECT_EQ(value, seen[0]);
    }
}

// resetTestValues drops only the test cache: the test factory runs twice, while live and preview
// run once each.
TEST(DependencyValues, ResettingTestValuesRebuildsOnlyThem) {
    using Key = CountingKey<3>;
    const int testBuildsBefore = Key::testBuilds;
    for (auto context : {DependencyContext::live, DependencyContext::preview, DependencyContext::test}) {
        DependencyValues(context).get<Key>();
    }
    deps::resetTestValues();
    for (auto context : {DependencyContext::live, DependencyContext::preview, DependencyContext::test}) {
        DependencyValues(context).get<Key>();
    }
    EXPECT_EQ(Key::liveBuilds, 1);
    EXPECT_EQ(Key::previewBuilds, 1);
    EXPECT_EQ(Key::testBuilds - testBuildsBefore, 2);
}

// A throw is not cached. The second call builds 5, and the third call comes from the cache, so
// there are two attempts in all.
TEST(DependencyValues, AFailedBuildIsRetried) {
    const int attemptsBefore = FlakyKey::attempts;
    EXPECT_THROW(deps::current<FlakyKey>(), std::runtime_error);
    EXPECT_EQ(deps::current<FlakyKey>(), 5);
    EXPECT_EQ(deps::current<FlakyKey>(), 5);
    EXPECT_EQ(FlakyKey::attempts - attemptsBefore, 2);
}

// LoopKey has only a live factory, which the test context falls back to, and that factory reads
// LoopKey itself. The read must throw logic_error instead of blocking on its own build.
TEST(DependencyValues, AValueThatNeedsItselfThrowsInsteadOfHanging) {
    struct LoopKey {
        using Value = int;
        static Value liveValue() { return deps::current<LoopKey>() + 1; }
    };
    EXPECT_THROW(deps::current<LoopKey>(), std::logic_error);
}

// The first read happens inside a scope that sets name to "scoped name". The cached default must
// still be built from the unoverridden "test name", and it is reused outside the scope.
TEST(DependencyValues, DefaultsAreBuiltWithNothingOverridden) {
    struct DerivedKey {
        using Value = std::string;
        static Value liveValue() { return "derived from " + name(); }
        static Value testValue() { return "derived from " + name(); }
    };
    // The first read happens inside a scope that overrides what the value is built from;
    // the cached value must not keep that override.
    deps::withDependencies([](DependencyValues& values) { setName(values, "scoped name"); },
                           [] { EXPECT_EQ(deps::current<DerivedKey>(), "derived from test name"); });
    EXPECT_EQ(deps::current<DerivedKey>(), "derived from test name");
    EXPECT_EQ(DependencyValues(DependencyContext::live).get<DerivedKey>(), "derived from live name");
}

// The copy gets its own overrides and context. Resetting NumberKey on the copy leaves the
// original's override in place.
TEST(DependencyValues, CopiesAreIndependent) {
    DependencyValues original;
    original.set<NumberKey>(1);
    DependencyValues copy = original;
    copy.set<NumberKey>(2);
    copy.set<NameKey>("copy");
    copy.setContext(DependencyContext::live);
    EXPECT_EQ(original.get<NumberKey>(), 1);
    EXPECT_EQ(original.get<NameKey>(), "test name");
    EXPECT_EQ(original.context(), DependencyContext::test);
    EXPECT_EQ(copy.get<NumberKey>(), 2);

    copy.reset<NumberKey>();
    EXPECT_FALSE(copy.isOverridden<NumberKey>());
    EXPECT_EQ(copy.get<NumberKey>(), 1);  // the live default, as the copy's context is live
    EXPECT_TRUE(original.isOverridden<NumberKey>());
}

// Each inner scope inherits the overrides of the outer ones and restores them on exit. In the test
// context, number defaults to 10.
TEST(WithDependencies, OverridesNestAndEndWithTheirScope) {
    EXPECT_EQ(name(), "test name");
    deps::withDependencies(
        [](DependencyValues& values) { values.set(name, "outer"); },
        [] {
            EXPECT_EQ(name(), "outer");
            EXPECT_EQ(number(), 10);
            deps::withDependencies(
                [](DependencyValues& values) { number.set(values, 2); },
                [] {
                    EXPECT_EQ(name(), "outer");
                    EXPECT_EQ(number(), 2);
                    deps::withDependencies([](DependencyValues& values) { values.set<NameKey>("inner"); },
                                           [] {
                                               EXPECT_EQ(name(), "inner");
                                               EXPECT_EQ(number(), 2);
                                           });
                    EXPECT_EQ(name(), "outer");
                });
            EXPECT_EQ(number(), 10);
        });
    EXPECT_EQ(name(), "test name");
    EXPECT_EQ(number(), 10);
}

// The body's result comes back (3 × 2 = 6), and a throw still ends the scope, so number is 10
// afterwards.
TEST(WithDependencies, ReturnsTheResultAndEndsTheScopeOnAThrow) {
    int result = deps::withDependencies([](DependencyValues& values) { values.set<NumberKey>(3); },
                                        [] { return number() * 2; });
    EXPECT_EQ(result, 6);

    EXPECT_THROW(deps::withDependencies([](DependencyValues& values) { values.set<NumberKey>(4); },
                                        []() -> int { throw std::runtime_error("boom"); }),
                 std::runtime_error);
    EXPECT_EQ(number(), 10);
}

// The new thread does not inherit the scope. It sees "scoped" only through values captured
// explicitly, through a callable wrapped by propagating, or through a Dependency made inside the
// scope.
TEST(WithDependencies, AnotherThreadSeesDefaultsUnlessGivenTheCapturedValues) {
    struct Seen {
        std::string plain;
        std::string captured;
        std::string propagated;
        std::string fromDependency;
    } seen;
    deps::withDependencies([](DependencyValues& values) { values.set<NameKey>("scoped"); }, [&] {
        auto captured = DependencyValues::current();
        auto propagated = deps::propagating([&](const std::string& suffix) { seen.propagated = name() + suffix; });
        deps::Dependency<NameKey> dependency;
        std::thread([&] {
            seen.plain = name();
            seen.captured = deps::withDependencies(captured, [] { return name(); });
            propagated("!");
            seen.fromDependency = dependency.get();
        }).join();
    });
    EXPECT_EQ(seen.plain, "test name");
    EXPECT_EQ(seen.captured, "scoped");
    EXPECT_EQ(seen.propagated, "scoped!");
    EXPECT_EQ(seen.fromDependency, "scoped");
}

// This overload lays a further override (number 5) over the captured values for the body only.
TEST(WithDependencies, CapturedValuesCanBeChangedForTheHop) {
    DependencyValues captured;
    deps::withDependencies([](DependencyValues& values) { values.set<NameKey>("scoped"); },
                           [&] { captured = DependencyValues::current(); });
    std::pair<std::string, int> seen;
    std::thread([&] {
        seen = deps::withDependencies(
            captured, [](DependencyValues& values) { values.set<NumberKey>(5); },
            [] { return std::pair(name(), number()); });
    }).join();
    EXPECT_EQ(seen, std::pair(std::string("scoped"), 5));
}

// madeBefore reads "test name" even inside the scope. madeInside keeps "override" after the scope
// ends; both operator-> and operator* reach the value.
TEST(Dependency, KeepsTheValuesInForceWhenItWasMade) {
    deps::Dependency<NameKey> madeBefore;
    std::optional<deps::Dependency<NameKey>> madeInside;
    deps::withDependencies([](DependencyValues& values) { values.set<NameKey>("override"); }, [&] {
        EXPECT_EQ(madeBefore.get(), "test name");
        madeInside.emplace();
        EXPECT_EQ((*madeInside)->size(), std::string("override").size());
    });
    EXPECT_EQ(*madeBefore, "test name");
    EXPECT_EQ(madeInside->get(), "override");
}

// Without an override, the test context gives testValue's greeting; a scope can swap in a whole
// new client.
TEST(Dependency, ReachesIntoAClientThatIsItsOwnKey) {
    deps::Dependency<Greeter> greeter;
    EXPECT_EQ(greeter->greet("Ada"), "test Ada");
    EXPECT_EQ(DependencyValues(DependencyContext::live).get<Greeter>().greet("Ada"), "Hello, Ada");
    deps::withDependencies(
        [](DependencyValues& values) {
            values.set<Greeter>({[](const std::string& who) { return "Hi " + who; }});
        },
        [] { EXPECT_EQ(deps::Dependency<Greeter>()->greet("Bo"), "Hi Bo"); });
}

// Four threads of 200 iterations each give 800 matches. Each copy's NumberKey override stays local
// to its thread, while all threads share "shared".
TEST(Dependency, ConcurrentReadsOfSharedValuesAreSafe) {
    DependencyValues values;
    values.set<NameKey>("shared");
    deps::Dependency<NameKey> dependency(values);
    std::vector<std::thread> threads;
    std::atomic<int> matches{0};
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&, i] {
            for (int n = 0; n < 200; ++n) {
                DependencyValues copy = values;
                copy.set<NumberKey>(i);
                if (dependency.get() == "shared" && copy.get<NumberKey>() == i &&
                    deps::withDependencies(copy, [] { return name(); }) == "shared") {
                    ++matches;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(matches, 800);
}
