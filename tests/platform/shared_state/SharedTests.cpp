/*
 * Tests Shared<V>, a handle to a value. Handles made with equal keys share one reference while any
 * of them, or a subscription, lives. That reference loads its value once from the key's Storage,
 * saves every change back, and publishes each value to subscribers. The tests also cover
 * SharedCell, which holds a Shared that can be replaced while other threads read and set it.
 * Storage is the test double that counts loads, records saves and subscribers, reports outside
 * changes and can fail a save. A Recorder subscribes to a publisher and keeps every value,
 * starting with the current one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "TestKey.hpp"
#include "combine/Sink.hpp"
#include "shared_state/Shared.hpp"
#include "shared_state/SharedCell.hpp"
#include "support/concurrency/Recorder.hpp"
#include "support/concurrency/RunWithin.hpp"

using sharedtest::Storage;
using sharedtest::TestKey;
using vx::shared_state::Shared;
using vx::shared_state::SharedCell;

namespace {

using vx::test::Recorder;

// A fresh Storage preloaded with the given value. nullopt leaves nothing stored.
template <class V>
std::shared_ptr<Storage<V>> storage(std::optional<V> stored = std::nullopt) {
    auto made = std::make_shared<Storage<V>>();
    made->store(std::move(stored));
    return made;
}

enum class Level : std::uint8_t { debug, info, warning };

}  // namespace

// Only the row with the same name, the same storage and the same key type shares a reference.
// TestKey<int, 1> counts as another key type.
TEST(Shared, EqualKeysShareOneReferenceWhileAHandleLives) {
    using Storages = std::pair<std::shared_ptr<Storage<int>>, std::shared_ptr<Storage<int>>>;
    struct Row {
        const char* what;
        std::function<Shared<int>(const Storages&)> other;
        bool shares;
    };
    const std::vector<Row> rows = {
        {"equal key", [](const Storages& s) { return Shared<int>(2, TestKey<int>("a", s.first)); }, true},
        {"another name", [](const Storages& s) { return Shared<int>(2, TestKey<int>("b", s.first)); }, false},
        {"another storage", [](const Storages& s) { return Shared<int>(2, TestKey<int>("a", s.second)); }, false},
        {"another key type", [](const Storages& s) { return Shared<int>(2, TestKey<int, 1>("a", s.first)); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Fresh storages for each row, so loads and subscribers are counted per row.
        const Storages storages{storage<int>(), storage<int>()};
        {
            const Shared<int> held(1, TestKey<int>("a", storages.first));
            const Shared<int> other = row.other(storages);
            // The initial value of a second equal key is dropped: the reference keeps its own.
            EXPECT_EQ(other.wrappedValue(), row.shares ? 1 : 2);
            held.setWrappedValue(10);
            EXPECT_EQ(other.wrappedValue(), row.shares ? 10 : 2);
            other.setWrappedValue(20);
            EXPECT_EQ(held.wrappedValue(), row.shares ? 20 : 10);
            // One shared reference loads once, while two separate ones load once each.
            EXPECT_EQ(storages.first->loads() + storages.second->loads(), row.shares ? 1 : 2);
        }
        // Once both handles are gone, no subscription is left on either storage.
        EXPECT_EQ(storages.first->subscribers() + storages.second->subscribers(), 0u);
    }
}

TEST(Shared, ANewReferenceIsMadeAfterTheLastHandleWent) {
    const auto stored = storage<int>(5);
    {
        const Shared<int> a(0, TestKey<int>("k", stored));
        // The copy and the equal key b both join a's reference, which means one load and one
        // subscriber.
        const Shared<int> copy = a;
        const Shared<int> b(0, TestKey<int>("k", stored));
        EXPECT_EQ(stored->loads(), 1);
        EXPECT_EQ(stored->subscribers(), 1u);
        b.setWrappedValue(6);
    }
    EXPECT_EQ(stored->subscribers(), 0u);
    // With every handle gone, the next equal key builds a new reference that loads afresh. It sees
    // 7, not the 6 that was held before.
    stored->store(7);
    const Shared<int> again(0, TestKey<int>("k", stored));
    EXPECT_EQ(stored->loads(), 2);
    EXPECT_EQ(again.wrappedValue(), 7);
    EXPECT_EQ(stored->subscribers(), 1u);
}

TEST(Shared, CreationLoadsAndFallsBackToTheInitialValue) {
    struct Row {
        std::optional<std::string> stored;
        std::string expected;
    };
    // A stored empty string is a value, not a missing one, so it wins over the initial value.
    const std::vector<Row> rows = {{std::nullopt, "initial"}, {"stored", "stored"}, {"", ""}};
    for (const Row& row : rows) {
        const auto entry = storage<std::string>(row.stored);
        const Shared<std::string> shared("initial", TestKey<std::string>("k", entry));
        EXPECT_EQ(shared.wrappedValue(), row.expected);
        EXPECT_EQ(entry->loads(), 1);
        EXPECT_TRUE(entry->saves().empty()) << "loading saves nothing";
    }
}

TEST(Shared, SetAndWithLockEachSaveOnceAndPublish) {
    const auto entry = storage<int>();
    const Shared<int> shared(1, TestKey<int>("k", entry));
    // The recorder gets the current value, 1, when it subscribes.
    Recorder<int> recorder(shared.publisher());

    shared.setWrappedValue(2);
    EXPECT_EQ(entry->saves(), std::vector<int>{2});
    // withLock hands the value to the function under the lock and returns its result. Here 2
    // becomes 20, and 40 is returned. The next call gives 21.
    const int doubled = shared.withLock([](int& value) {
        value *= 10;
        return value * 2;
    });
    EXPECT_EQ(doubled, 40);
    shared.withLock([](int& value) { value += 1; });
    // Each withLock saves once, like each set.
    EXPECT_EQ(entry->saves(), (std::vector<int>{2, 20, 21}));
    EXPECT_EQ(entry->stored(), 21);
    EXPECT_EQ(recorder.values(), (std::vector<int>{1, 2, 20, 21}));

    // A change function that throws changes nothing.
    EXPECT_THROW(shared.withLock([](int& value) {
        value = 99;
        throw std::logic_error("no");
    }),
                 std::logic_error);
    // The value stays 21, with no save and nothing published.
    EXPECT_EQ(shared.wrappedValue(), 21);
    EXPECT_EQ(entry->saves().size(), 3u);
}

TEST(Shared, AChangeReportedByTheKeyReplacesTheValueWithoutSaving) {
    const auto entry = storage<std::string>();
    const Shared<std::string> shared("initial", TestKey<std::string>("k", entry));
    Recorder<std::string> recorder(shared.publisher());

    // changeElsewhere stands for a change reported by the key: the value is replaced and
    // published, but not saved.
    entry->changeElsewhere(std::string("theirs"));
    EXPECT_EQ(shared.wrappedValue(), "theirs");
    // A report without a value stands for the initial value.
    entry->changeElsewhere(std::nullopt);
    EXPECT_EQ(shared.wrappedValue(), "initial");
    EXPECT_TRUE(entry->saves().empty());
    EXPECT_EQ(recorder.values(), (std::vector<std::string>{"initial", "theirs", "initial"}));
}

TEST(Shared, AValueInMemoryHasNoKey) {
    // Without a key, copies still share one value in memory, and no storage is involved.
    const Shared<Level> shared(Level::debug);
    const Shared<Level> copy = shared;
    Recorder<Level> recorder(copy.publisher());
    shared.setWrappedValue(Level::info);
    copy.withLock([](Level& level) { level = Level::warning; });
    EXPECT_EQ(shared.wrappedValue(), Level::warning);
    EXPECT_EQ(recorder.values(), (std::vector<Level>{Level::debug, Level::info, Level::warning}));
    // Two values made alone never share.
    EXPECT_EQ(Shared<Level>(Level::debug).wrappedValue(), Level::debug);
}

TEST(Shared, ASaveThatThrowsKeepsTheValueInMemoryAndTellsTheCaller) {
    const auto entry = storage<int>();
    const Shared<int> shared(0, TestKey<int>("k", entry));
    Recorder<int> recorder(shared.publisher());
    // The next save throws, and setWrappedValue passes the error on.
    entry->failNextSave();
    EXPECT_THROW(shared.setWrappedValue(3), std::runtime_error);
    // The new value is kept in memory and published anyway. Only the storage misses it.
    EXPECT_EQ(shared.wrappedValue(), 3);
    EXPECT_EQ(entry->stored(), std::nullopt);
    EXPECT_EQ(recorder.values(), (std::vector<int>{0, 3}));
    // The following save goes through as usual.
    shared.setWrappedValue(4);
    EXPECT_EQ(entry->stored(), 4);
}

TEST(Shared, ASubscriptionKeepsTheReferenceAndItsKeyUntilCancelled) {
    const auto entry = storage<int>();
    std::optional<Recorder<int>> recorder;
    {
        const Shared<int> shared(0, TestKey<int>("k", entry));
        // The handle ends with this block, while the subscription made from it lives on.
        recorder.emplace(shared.publisher());
    }
    // The subscription alone keeps the reference subscribed to the storage.
    EXPECT_EQ(entry->subscribers(), 1u);
    entry->changeElsewhere(8);
    EXPECT_EQ(recorder->values(), (std::vector<int>{0, 8}));
    // A new equal key joins that living reference and sees 8.
    EXPECT_EQ(Shared<int>(0, TestKey<int>("k", entry)).wrappedValue(), 8);
    recorder->cancel();
    EXPECT_EQ(entry->subscribers(), 0u);
}

TEST(Shared, TheLastHandleMayGoInsideTheKeysReport) {
    const auto entry = storage<int>();
    std::optional<Shared<int>> shared;
    shared.emplace(0, TestKey<int>("k", entry));
    std::optional<Recorder<int>> recorder;
    // This first subscription is cancelled at once. The second one resets the handle from inside a
    // delivery.
    recorder.emplace(shared->publisher(), [&](const int& value) {
        if (value == 1) shared.reset();
    });
    recorder->cancel();
    recorder.emplace(shared->publisher(), [&](const int& value) {
        if (value == 1) shared.reset();
    });
    // The recorder holds the reference too; dropping the handle in the report leaves it to the recorder.
    entry->changeElsewhere(1);
    // The handle was destroyed inside the delivery of 1, while the recorder still held the
    // reference.
    EXPECT_FALSE(shared.has_value());
    // Dropping the recorder drops the last holder, and the storage subscription with it.
    recorder.reset();
    EXPECT_EQ(entry->subscribers(), 0u);
}

TEST(SharedThreads, WithLockFromEightThreadsCountsEveryIncrementInMemoryAndInStorage) {
    const auto entry = storage<int>();
    const Shared<int> shared(0, TestKey<int>("counter", entry));
    Recorder<int> recorder(shared.publisher());
    // Eight workers, each incrementing 1000 times under the lock.
    std::vector<std::function<void()>> work(8, [&] {
        for (int i = 0; i < 1000; ++i) shared.withLock([](int& value) { ++value; });
    });
    vx::test::runWithin(std::chrono::seconds(60), work);

    EXPECT_EQ(shared.wrappedValue(), 8000);
    EXPECT_EQ(entry->stored(), 8000);
    // Saves and deliveries both follow the order of the changes: 1, 2, ..., 8000.
    std::vector<int> expected(8000);
    for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<int>(i + 1);
    // Saves come in change order, 1 to 8000, with none lost or reordered.
    EXPECT_EQ(entry->saves(), expected);
    // Deliveries also begin with the initial 0 the recorder got on subscribing.
    expected.insert(expected.begin(), 0);
    EXPECT_EQ(recorder.values(), expected);
}

TEST(SharedThreads, SetsFromManyThreadsLeaveStorageAndSubscribersAtTheReferencesValue) {
    const auto entry = storage<std::string>();
    const Shared<std::string> shared("", TestKey<std::string>("text", entry));
    Recorder<std::string> recorder(shared.publisher());
    std::vector<std::function<void()>> work;
    for (int t = 0; t < 4; ++t) {
        // Four threads setting 500 values each make 2000 sets.
        work.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) shared.setWrappedValue(std::to_string(t) + ":" + std::to_string(i));
        });
    }
    // Changes reported by the key meanwhile take part in the same order.
    work.emplace_back([&] {
        for (int i = 0; i < 200; ++i) entry->changeElsewhere("elsewhere:" + std::to_string(i));
    });
    vx::test::runWithin(std::chrono::seconds(60), work);

    const std::vector<std::string> published = recorder.values();
    ASSERT_FALSE(published.empty());
    EXPECT_EQ(published.back(), shared.wrappedValue());
    // One initial value, 2000 sets and 200 reports.
    EXPECT_EQ(published.size(), 1u + 2000u + 200u);
    // The saves are the published values without the reported ones, in the same order.
    std::vector<std::string> saved;
    // Index 0 is the initial value, which is never saved.
    for (std::size_t i = 1; i < published.size(); ++i) {
        if (published[i].rfind("elsewhere:", 0) != 0) saved.push_back(published[i]);
    }
    EXPECT_EQ(entry->saves(), saved);
    // Reports are not saved, so storage matches memory only when the last change was a set.
    if (shared.wrappedValue().rfind("elsewhere:", 0) != 0) {
        EXPECT_EQ(entry->stored(), shared.wrappedValue());
    }
}

TEST(SharedThreads, SubscribersMaySetTheValueFromTheirOwnThreadOrAnother) {
    const auto entry = storage<int>();
    const Shared<int> shared(-1, TestKey<int>("k", entry));
    // Counts up to 100 from inside its own deliveries; each set comes after the value being delivered.
    Recorder<int> sameThread(shared.publisher(), [&](const int& value) {
        if (value >= 0 && value < 100 && value % 2 == 0) shared.setWrappedValue(value + 1);
    });
    // Sets from another thread and waits for it: no lock of the reference may be held meanwhile.
    Recorder<int> otherThread(shared.publisher(), [&](const int& value) {
        if (value >= 0 && value < 100 && value % 2 == 1) {
            std::thread([&] { shared.withLock([&](int& current) { current = std::max(current, value + 1); }); }).join();
        }
    });
    // Setting 0 starts the chain, which runs to 100 through alternating deliveries.
    vx::test::runWithin(std::chrono::seconds(60), {[&] { shared.setWrappedValue(0); }});
    EXPECT_EQ(shared.wrappedValue(), 100);
    EXPECT_EQ(entry->stored(), 100);
    for (const Recorder<int>* recorder : {&sameThread, &otherThread}) {
        const std::vector<int> values = recorder->values();
        ASSERT_FALSE(values.empty());
        EXPECT_EQ(values.back(), 100);
        // Every value from −1 to 100 arrives once and in order at both recorders.
        EXPECT_EQ(values.size(), 102u);  // -1, 0, 1, ..., 100
        EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    }
}

TEST(SharedThreads, ACellIsReadReplacedAndSetFromManyThreads) {
    const auto entry = storage<Level>();
    SharedCell<Level> cell(Shared<Level>(Level::debug, TestKey<Level>("level", entry)));
    std::atomic<bool> stop{false};
    std::vector<std::function<void()>> work;
    for (int t = 0; t < 3; ++t) {
        // Three readers keep reading while the writer sets and replaces, and every read must be
        // one of the three levels.
        work.emplace_back([&] {
            while (!stop.load()) {
                const Level level = cell.wrappedValue();
                EXPECT_TRUE(level == Level::debug || level == Level::info || level == Level::warning);
            }
        });
    }
    // The writer alternates between info and warning. It replaces the held Shared with a keyless
    // one at i % 50 == 0 and with a keyed one at i % 50 == 25.
    work.emplace_back([&] {
        for (int i = 0; i < 300; ++i) {
            cell.setWrappedValue(i % 2 == 0 ? Level::info : Level::warning);
            if (i % 50 == 0) cell.replace(Shared<Level>(Level::debug));
            if (i % 50 == 25) cell.replace(Shared<Level>(Level::debug, TestKey<Level>("level", entry)));
        }
        stop = true;
    });
    vx::test::runWithin(std::chrono::seconds(60), work);

    // The final replacement is keyless, so this set touches only memory.
    cell.replace(Shared<Level>(Level::info));
    cell.setWrappedValue(Level::warning);
    EXPECT_EQ(cell.shared().wrappedValue(), Level::warning);
    // The stored value belongs to the keyed handle, which the cell no longer holds.
    EXPECT_NE(entry->stored(), std::nullopt);
    // The cell no longer holds the keyed handle, so no subscription on the storage remains.
    EXPECT_EQ(entry->subscribers(), 0u);
}
