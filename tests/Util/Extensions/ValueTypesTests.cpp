/*
 * Tests the small value types: `CopyValue`, `Either`, `LoadableResource`, `ReloadableResource`,
 * `Unknown`, `None`, `HashableInstance`, `with` and `weakly`. `Color` and `Mode` are plugged into
 * the case-iterable and raw-value traits, which `Unknown` relies on to tell named raw values from
 * unnamed ones. `Named` and `Tagged` give `Either` payloads with differing `id()`s, to show that
 * the wrapper forwards to the case it holds.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Util/Extensions/CopyValue.hpp"
#include "Util/Extensions/Either.hpp"
#include "Util/Extensions/HashableInstance.hpp"
#include "Util/Extensions/LoadableResource.hpp"
#include "Util/Extensions/None.hpp"
#include "Util/Extensions/ReloadableResource.hpp"
#include "Util/Extensions/Unknown.hpp"
#include "Util/Extensions/Weakly.hpp"
#include "Util/Extensions/With.hpp"

namespace {

// The raw values are powers of two, so 3 names no case, which `Unknown` relies on below.
enum class Color : int { red = 1, green = 2, blue = 4 };

// A text-keyed type, with raw values given by hand.
struct Mode {
    // `Mode` has no enum, so its raw-value traits below decide by hand which names exist.
    std::string name;
    friend bool operator==(const Mode&, const Mode&) = default;
};

struct Named {
    std::string name;
    std::string id() const { return name; }
};
struct Tagged {
    std::string tag;
    std::string id() const { return "#" + tag; }
};

}  // namespace

// These traits list every `Color` case for the helpers that enumerate cases.
template <>
struct vx::CaseIterableTraits<Color> {
    static std::vector<Color> allCases() { return {Color::red, Color::green, Color::blue}; }
};

template <>
struct vx::RawValueTraits<Mode> {
    using RawValue = std::string;
    static std::string rawValue(const Mode& mode) { return mode.name; }
    // Only "light" and "dark" are accepted; any other text gives `nullopt`.
    static std::optional<Mode> fromRawValue(const std::string& raw) {
        if (raw == "light" || raw == "dark") {
            return Mode{raw};
        }
        return std::nullopt;
    }
};

TEST(CopyValue, NewReplacesAndSameKeeps) {
    // `same` returns the value it is given, while `newValue` replaces it, even with an empty
    // string.
    EXPECT_EQ(vx::CopyValue<int>::same().value(3), 3);
    EXPECT_EQ(vx::CopyValue<int>::newValue(7).value(3), 7);
    EXPECT_EQ(vx::CopyValue<std::string>::newValue("").value("kept"), "");
    EXPECT_TRUE(vx::CopyValue<int>::same().isSame());
    EXPECT_FALSE(vx::CopyValue<int>::newValue(0).isSame());
}

TEST(Either, AccessorsAndFold) {
    using E = vx::Either<int, int>;
    const E left = E::left(5);
    const E right = E::right(5);
    EXPECT_EQ(left.left(), 5);
    EXPECT_EQ(left.right(), std::nullopt);
    EXPECT_EQ(right.left(), std::nullopt);
    EXPECT_EQ(right.right(), 5);
    EXPECT_EQ(left.index(), 0u);
    EXPECT_EQ(right.index(), 1u);
    EXPECT_NE(left, right);
    auto describe = [](const E& e) {
        return e.fold([](int l) { return "L" + std::to_string(l); }, [](int r) { return "R" + std::to_string(r); });
    };
    EXPECT_EQ(describe(left), "L5");
    EXPECT_EQ(describe(right), "R5");
}

TEST(Either, IdentityOfThePayload) {
    using E = vx::Either<Named, Tagged>;
    EXPECT_EQ(E::left(Named{"a"}).id(), "a");
    EXPECT_EQ(E::right(Tagged{"a"}).id(), "#a");
}

TEST(Either, AsAnErrorTakesThePayloadsDomainAndCode) {
    using E = vx::Either<std::system_error, std::runtime_error>;
    // The error helpers forward to whichever error the `Either` holds. A permission-denied
    // `system_error` reports the "generic" category and its errc value.
    const E left = E::left(std::system_error(std::make_error_code(std::errc::permission_denied)));
    EXPECT_EQ(vx::errorDomain(left), "generic");
    EXPECT_EQ(vx::errorCode(left), static_cast<int>(std::errc::permission_denied));
    const E right = E::right(std::runtime_error("boom"));
    // A plain `runtime_error` has no code of its own, and reports 1 along with its message.
    EXPECT_EQ(vx::errorCode(right), 1);
    EXPECT_EQ(vx::errorDescription(right), "boom");
}

TEST(LoadableResource, MapTransformsOnlyReadyValues) {
    using L = vx::LoadableResource<int>;
    int calls = 0;
    auto twice = [&](int v) {
        ++calls;
        return v * 2;
    };
    // Mapping a loading resource leaves it loading and never calls the transform, so `calls` stays
    // at 0.
    EXPECT_TRUE(L::loading().map(twice).isLoading());
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(L::ready(4).map(twice), L::ready(8));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(L::ready(4).value(), 4);
    EXPECT_EQ(L::loading().value(), std::nullopt);
    // An exception thrown by the transform is not caught; it reaches the caller.
    EXPECT_THROW(L::ready(1).map([](int) -> int { throw std::runtime_error("no"); }), std::runtime_error);
}

TEST(ReloadableResource, ValueAndMapToReady) {
    using R = vx::ReloadableResource<int>;
    int calls = 0;
    auto plusOne = [&](int v) {
        ++calls;
        return v + 1;
    };
    EXPECT_EQ(R::loading(3).value(), 3);
    // Loading with an earlier value maps straight to ready, so both calls below give ready(4) and
    // the transform runs twice.
    EXPECT_EQ(R::loading(3).mapToReady(plusOne), R::ready(4));
    EXPECT_EQ(R::ready(3).mapToReady(plusOne), R::ready(4));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(R::loading().value(), std::nullopt);
    // Loading without an earlier value stays loading, and the transform is not called.
    EXPECT_EQ(R::loading().mapToReady(plusOne), R::loading());
    EXPECT_EQ(calls, 2);
    EXPECT_NE(R::loading(3), R::ready(3));
    EXPECT_THROW(R::loading(1).mapToReady([](int) -> int { throw std::logic_error("no"); }), std::logic_error);
}

TEST(ReloadableResource, OptionalPayloadsStayApart) {
    // A resource of optionals: loading with a previous "none" is not loading without one.
    using R = vx::ReloadableResource<std::optional<int>>;
    // The earlier value is an optional that holds an empty optional. It must stay apart from
    // having no earlier value in equality, hashing and `value()`.
    const std::optional<std::optional<int>> previousNone(std::in_place, std::nullopt);
    EXPECT_NE(R::loading(previousNone), R::loading());
    EXPECT_NE(std::hash<R>{}(R::loading(previousNone)), std::hash<R>{}(R::loading()));
    EXPECT_EQ(R::loading(previousNone).value(), previousNone);
    EXPECT_EQ(R::loading().value(), std::nullopt);
}

TEST(Unknown, KeepsRawValuesItCannotName) {
    using U = vx::Unknown<Color>;
    // 2 names `green`, while 3 names no case but keeps its raw value. `fold` picks the known
    // branch or the raw branch to match.
    EXPECT_EQ(U(2).known(), Color::green);
    EXPECT_TRUE(U(2).isKnown());
    EXPECT_EQ(U(3).known(), std::nullopt);
    EXPECT_EQ(U(3).rawValue(), 3);
    EXPECT_EQ(U::known(Color::blue).rawValue(), 4);
    EXPECT_EQ(U(3).fold([](Color) { return std::string("known"); }, [](int raw) { return std::to_string(raw); }), "3");
    EXPECT_EQ(U(1).fold([](Color) { return std::string("known"); }, [](int raw) { return std::to_string(raw); }),
              "known");
    // Always constructible from a raw value, so it is raw-representable itself.
    EXPECT_EQ(vx::fromRawValue<U>(99)->rawValue(), 99);

    using M = vx::Unknown<Mode>;
    EXPECT_EQ(M("dark").known(), Mode{"dark"});
    EXPECT_EQ(M("sepia").rawValue(), "sepia");
    // An unknown wrapper whose raw text names a known case equals, and hashes like, the known
    // wrapper built from that case.
    EXPECT_EQ(M::unknown("dark"), M::known(Mode{"dark"}));
    EXPECT_EQ(std::hash<M>{}(M::unknown("dark")), std::hash<M>{}(M::known(Mode{"dark"})));
}

TEST(None, AllValuesAreOne) {
    EXPECT_EQ(vx::None(), vx::None());
    EXPECT_EQ(std::hash<vx::None>{}(vx::None()), std::hash<vx::None>{}(vx::None()));
}

TEST(HashableInstance, TwoWrappersOfOneObjectDiffer) {
    auto object = std::make_shared<std::string>("x");
    // Each wrapper gets its own UUID, so two wrappers of one object are unequal. A copy keeps the
    // UUID and so compares equal.
    vx::HashableInstance<std::shared_ptr<std::string>> a(object);
    vx::HashableInstance<std::shared_ptr<std::string>> b(object);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.instance(), b.instance());
    auto copy = a;
    EXPECT_EQ(copy, a);
    EXPECT_EQ(copy.uuid(), a.uuid());
    // Random version 4 UUIDs in upper-case text form.
    const std::string text = a.uuidString();
    // 36 characters is the hyphenated form, and index 14 holds the version digit.
    ASSERT_EQ(text.size(), 36u);
    EXPECT_EQ(text[14], '4');
    EXPECT_NE(text, b.uuidString());
}

TEST(With, ChangesACopy) {
    const std::vector<int> original = {1, 2};
    // `with` works on a copy and leaves the original untouched. An exception thrown by the change
    // goes to the caller.
    auto changed = vx::with(original, [](std::vector<int>& v) { v.push_back(3); });
    EXPECT_EQ(original, (std::vector<int>{1, 2}));
    EXPECT_EQ(changed, (std::vector<int>{1, 2, 3}));
    EXPECT_THROW(vx::with(original, [](std::vector<int>&) { throw std::runtime_error("no"); }), std::runtime_error);
}

TEST(With, SharedObjectsChangeInPlace) {
    auto object = std::make_shared<std::string>("a");
    // Copying a `shared_ptr` shares the pointee, so the change shows through `object` too.
    auto same = vx::with(object, [](std::shared_ptr<std::string>& s) { *s += "b"; });
    EXPECT_EQ(same, object);
    EXPECT_EQ(*object, "ab");
}

TEST(Weakly, CallsThroughOnlyWhileTheObjectLives) {
    struct Counter {
        int total = 0;
        void add(int n) { total += n; }
    };
    auto counter = std::make_shared<Counter>();
    int methodCalls = 0;
    // The method factory runs on each call, and only while the object lives, since the handler
    // keeps just a weak reference.
    auto handler = vx::weakly<int>(counter, [&](Counter& c) {
        ++methodCalls;
        return [&c](int n) { c.add(n); };
    });
    EXPECT_EQ(counter.use_count(), 1);  // held weakly
    handler(2);
    handler(3);
    EXPECT_EQ(counter->total, 5);
    EXPECT_EQ(methodCalls, 2);
    counter.reset();
    handler(4);  // the object is gone: nothing happens
    EXPECT_EQ(methodCalls, 2);

    auto other = std::make_shared<Counter>();
    // Without a method, the handler does nothing, and it still holds the object only weakly.
    auto nothing = vx::weakly<int>(other);
    nothing(1);
    EXPECT_EQ(other->total, 0);
    EXPECT_EQ(other.use_count(), 1);
}
