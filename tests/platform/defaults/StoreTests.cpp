/*
 * Runs the same behaviour checks on each store kind, one held in memory and one backed by a suite
 * file, by building a fresh store from the storeKinds table. The cases cover how registered and
 * stored values layer, when observers are called and on which thread, and that a write that cannot
 * be encoded changes nothing. Further tests check that two memory stores share nothing and that
 * releasing an Observation is handled correctly from inside its own call, while a call runs on
 * another thread, and after its store is gone. A DomainStore subclass stands in for a backing
 * where another writer takes the lock right after this one releases it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "DefaultsFixture.hpp"
#include "defaults/FileUserDefaults.hpp"
#include "defaults/MemoryUserDefaults.hpp"
#include "plist/PropertyListReader.hpp"
#include "plist/CodingError.hpp"

using vx::defaults::FileUserDefaults;
using vx::defaults::MemoryUserDefaults;
using vx::defaults::Observation;
using vx::defaults::UserDefaults;
using vx::plist::Dictionary;
using vx::plist::Value;

namespace {

// name labels the SCOPED_TRACE, and make returns a new store on each call.
struct StoreKind {
    const char* name;
    std::function<std::shared_ptr<UserDefaults>()> make;
};

// The table is a function-local static, so it is built on first use and shared by every test.
const std::vector<StoreKind>& storeKinds() {
    static const std::vector<StoreKind> kinds = {
        {"memory", [] { return std::make_shared<MemoryUserDefaults>(); }},
        {"file", [] { return FileUserDefaults::open("vx.test.store"); }},
    };
    return kinds;
}

// Records one observer call: the value it was told and the thread it ran on.
struct Told {
    std::optional<Value> value;
    std::thread::id thread;
};

} // namespace

class UserDefaultsStores : public DefaultsFixture {};

TEST_F(UserDefaultsStores, RegistrationIsShadowedByAStoredValueAndBackAfterRemoval) {
    for (const StoreKind& kind : storeKinds()) {
        SCOPED_TRACE(kind.name);
        const auto store = kind.make();
        EXPECT_EQ(store->object("k"), std::nullopt);
        store->registerDefaults(Dictionary{{"k", 1}, {"only", "registered"}});
        EXPECT_EQ(store->object("k"), Value(1));
        store->set("k", Value("stored"));
        store->set("extra", Value(true));
        EXPECT_EQ(store->object("k"), Value("stored"));
        EXPECT_EQ(store->registeredObject("k"), Value(1));
        EXPECT_EQ(store->registeredObject("extra"), std::nullopt);
        // Registration first, overlaid by the persistent domain.
        const Dictionary all = store->dictionaryRepresentation();
        ASSERT_EQ(all.size(), 3u);
        // k keeps its registered place, first, even though the stored value overrides it. "extra",
        // which is stored only, comes last.
        EXPECT_EQ(all.entries()[0], (Dictionary::Entry{"k", "stored"}));
        EXPECT_EQ(all.entries()[1], (Dictionary::Entry{"only", "registered"}));
        EXPECT_EQ(all.entries()[2], (Dictionary::Entry{"extra", true}));
        // Removing the stored value brings the registered 1 back. Registering again replaces it
        // with 2.
        store->remove("k");
        EXPECT_EQ(store->object("k"), Value(1));
        store->registerDefaults(Dictionary{{"k", 2}});
        EXPECT_EQ(store->object("k"), Value(2));
        store->remove("extra");
        EXPECT_EQ(store->object("extra"), std::nullopt);
    }
}

TEST_F(UserDefaultsStores, ObserversAreToldOncePerWriteOnTheWritingThread) {
    for (const StoreKind& kind : storeKinds()) {
        SCOPED_TRACE(kind.name);
        const auto store = kind.make();
        store->registerDefaults(Dictionary{{"k", "default"}});
        std::vector<Told> told;
        std::vector<Told> otherKey;
        Observation observation = store->observe("k", [&](const std::optional<Value>& value) {
            // No lock of the store is held: reading and writing from here works.
            EXPECT_EQ(store->object("k"), value);
            told.push_back({value, std::this_thread::get_id()});
        });
        Observation other = store->observe("other", [&](const std::optional<Value>& value) {
            otherKey.push_back({value, std::this_thread::get_id()});
        });

        store->set("k", Value(1));
        store->set("k", Value(1)); // equal, told again
        store->registerDefaults(Dictionary{{"k", "new default"}}); // never told
        // The removal runs on another thread and is told there, with the registered "new default"
        // that the removal brings back. The second remove of an already-absent key is still told,
        // which makes four calls.
        std::thread([&] { store->remove("k"); }).join();
        store->remove("k");

        ASSERT_EQ(told.size(), 4u);
        EXPECT_EQ(told[0].value, Value(1));
        EXPECT_EQ(told[0].thread, std::this_thread::get_id());
        EXPECT_EQ(told[1].value, Value(1));
        EXPECT_EQ(told[2].value, Value("new default"));
        EXPECT_NE(told[2].thread, std::this_thread::get_id());
        EXPECT_EQ(told[3].value, Value("new default"));
        EXPECT_TRUE(otherKey.empty());

        // After cancel, the next set reaches no call.
        observation.cancel();
        store->set("k", Value(2));
        EXPECT_EQ(told.size(), 4u);
    }
}

// The string "\xFF" is not valid UTF-8, so encoding throws. The stored 1 must survive and the
// observer must not be called.
TEST_F(UserDefaultsStores, AValueThatCannotBeWrittenChangesNothing) {
    for (const StoreKind& kind : storeKinds()) {
        SCOPED_TRACE(kind.name);
        const auto store = kind.make();
        store->set("k", Value(1));
        int told = 0;
        Observation observation = store->observe("k", [&](const auto&) { ++told; });
        EXPECT_THROW(store->set("k", Value(vx::plist::Array{Value("\xFF")})), vx::plist::EncodingError);
        EXPECT_EQ(store->object("k"), Value(1));
        EXPECT_EQ(told, 0);
    }
}

// A write to first reaches neither second's values, nor its registrations, nor its observers.
TEST(MemoryUserDefaults, TwoStoresShareNothing) {
    MemoryUserDefaults first;
    first.set("k", Value(1));
    first.registerDefaults(Dictionary{{"r", 1}});
    int told = 0;
    MemoryUserDefaults second;
    Observation observation = second.observe("k", [&](const auto&) { ++told; });
    first.set("k", Value(2));
    EXPECT_EQ(second.object("k"), std::nullopt);
    EXPECT_EQ(second.object("r"), std::nullopt);
    EXPECT_TRUE(second.dictionaryRepresentation().empty());
    EXPECT_EQ(told, 0);
}

// cancel is called from inside the call it cancels, so it must return at once instead of waiting
// for that call to end. The second set is then not delivered.
TEST(Observation, ReleasingFromInsideItsOwnCallReturnsAtOnce) {
    MemoryUserDefaults store;
    int calls = 0;
    Observation observation;
    observation = store.observe("k", [&](const auto&) {
        ++calls;
        observation.cancel();
    });
    store.set("k", Value(1));
    store.set("k", Value(2));
    EXPECT_EQ(calls, 1);
}

// The writer thread blocks inside the call. Destroying the Observation on releaser must wait until
// that call returns: 20 ms later it has not finished, and it finishes only after proceed.
TEST(Observation, ReleasingWaitsForACallRunningOnAnotherThread) {
    MemoryUserDefaults store;
    std::atomic<bool> entered{false};
    std::atomic<bool> proceed{false};
    std::atomic<bool> released{false};
    std::atomic<bool> callEnded{false};
    auto observation = std::make_unique<Observation>(store.observe("k", [&](const auto&) {
        entered = true;
        while (!proceed) {
            std::this_thread::yield();
        }
        callEnded = true;
    }));
    std::thread writer([&] { store.set("k", Value(1)); });
    while (!entered) {
        std::this_thread::yield();
    }
    std::thread releaser([&] {
        observation.reset();
        // By the time the release returns, the call has ended.
        EXPECT_TRUE(callEnded.load());
        released = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(released.load());
    proceed = true;
    writer.join();
    releaser.join();
    EXPECT_TRUE(released.load());
}

// The store is destroyed before the handle, and cancel afterwards must still return normally.
TEST(Observation, AHandleMayOutliveItsStore) {
    auto store = std::make_unique<MemoryUserDefaults>();
    Observation observation = store->observe("k", [](const auto&) {});
    store.reset();
    observation.cancel();
}

namespace {

// A backing that another process writes to as soon as this store releases its lock: it takes the lock
// next, adds its own key and raises the change counter.
class BackingRacedAtUnlock final : public vx::defaults::DomainStore {
public:
    // Starts from empty registrations, with nothing stored.
    BackingRacedAtUnlock() : DomainStore({}) {}

    // When set, the next unlock plays one other writer, then clears the flag.
    bool anotherWriterIsWaiting = false;

private:
    // Parses what was written back into backing_ and marks it as loaded, so reload does not report
    // this store's own write as a change.
    bool persist(const std::vector<std::uint8_t>& document) override {
        backing_ = std::move(*vx::plist::readPropertyList(document).ifDictionary());
        loaded_ = backing_;
        return true;
    }
    // A write raises the counter for this store's own change. atRelease keeps the value as of
    // release, before the other writer raises it again.
    std::optional<std::uint64_t> unlockBacking(bool written) override {
        if (written) {
            ++counter_;
        }
        const std::uint64_t atRelease = counter_;
        // Released: the waiting writer goes ahead.
        if (anotherWriterIsWaiting) {
            anotherWriterIsWaiting = false;
            backing_.set("theirs", Value(2));
            ++counter_;
        }
        return atRelease;
    }
    // Both hooks return the backing only when it differs from what was last loaded, and nullopt
    // otherwise.
    std::optional<Dictionary> reloadIfChanged() override { return reload(); }
    std::optional<Dictionary> reload() override {
        if (backing_ == loaded_) {
            return std::nullopt;
        }
        loaded_ = backing_;
        return backing_;
    }
    std::optional<std::uint64_t> changeCounter() const override { return counter_; }

    Dictionary backing_;
    Dictionary loaded_;
    std::uint64_t counter_ = 40;
};

} // namespace

// The first set raises the counter from 40 to 41. The second set raises it to 42, which is
// returned at release. The other writer then adds "theirs" and makes the counter 43, so the next
// read must fetch "theirs" while keeping mine=3.
TEST(DomainStore, AWriteThatLandsRightAfterThisOneReleasesTheLockIsReadNext) {
    BackingRacedAtUnlock store;
    store.set("mine", Value(1));
    store.anotherWriterIsWaiting = true;
    store.set("mine", Value(3));
    EXPECT_EQ(store.object("theirs"), Value(2));
    EXPECT_EQ(store.object("mine"), Value(3));
}
