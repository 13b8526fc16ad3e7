/*
 * Tests CancelBag and IdentifiableCancelBag with counting handles from Probe, whose handles all
 * share one counter, so a test can tell how many cancel actions ran. The CancelBag tests cover
 * duplicate stores, reuse after cancel, release of a shared bag, the builder-style insert
 * functions, and handles stored or counts read from inside a builder or a cancel action. The
 * IdentifiableCancelBag tests cover replacing the handle under an item, cancelling one item or all
 * of them, and reads and stores made during a cancel.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Util/Combine/CancelBag.hpp"
#include "Util/Combine/IdentifiableCancelBag.hpp"
#include "combine/Combine.hpp"

namespace vx {
namespace {

using combine::PassthroughSubject;
using combine::sink;

// A handle whose cancel action counts.
struct Probe {
    // The counter is a shared_ptr and each handle's lambda copies it, so the test reads the same
    // count however the handles are copied or stored.
    std::shared_ptr<int> cancels = std::make_shared<int>(0);
    AnyCancellable handle() const {
        return AnyCancellable([c = cancels] { ++*c; });
    }
};

TEST(CancelBag, NewBagIsEmptyAndCancellingItDoesNothing) {
    CancelBag bag;
    EXPECT_EQ(bag.count(), 0);
    bag.cancel();
    bag.cancel();
    EXPECT_EQ(bag.count(), 0);
}

// The same handle is stored three times, twice through the member and once through the free
// function, and the bag keeps one entry for it.
TEST(CancelBag, StoringTheSameHandleTwiceKeepsOne) {
    CancelBag bag;
    Probe p;
    auto h = p.handle();
    h.store(bag);
    h.store(bag);
    store(h, bag);
    EXPECT_EQ(bag.count(), 1);
}

TEST(CancelBag, CancelEndsEverySubscriptionAndTheBagCanBeReused) {
    CancelBag bag;
    PassthroughSubject<int> subject;
    std::vector<int> got;
    (subject | sink([&](int v) { got.push_back(v); })).store(bag);
    (subject | sink([&](int v) { got.push_back(-v); })).store(bag);
    subject.send(1);
    bag.cancel();
    EXPECT_EQ(bag.count(), 0);
    EXPECT_EQ(subject.subscriberCount(), 0u);
    // Both sinks are gone by now, so 2 reaches nobody. got then holds 1 and -1, and 3 adds 30
    // through the new sink: three entries.
    subject.send(2);
    (subject | sink([&](int v) { got.push_back(v * 10); })).store(bag);
    subject.send(3);
    EXPECT_EQ(got.size(), 3u);
    EXPECT_EQ(got.back(), 30) << "a handle stored after cancel stays alive";
}

TEST(CancelBag, ReleasingTheBagCancelsHandlesNobodyElseHolds) {
    Probe held, alone;
    auto kept = held.handle();
    {
        // The bag lives behind a shared_ptr that dies at the closing brace. alone's handle had no
        // other owner, so its action runs. kept still holds held's handle, so that action does not
        // run.
        auto bag = std::make_shared<CancelBag>();
        kept.store(bag);
        alone.handle().store(bag);
    }
    EXPECT_EQ(*alone.cancels, 1);
    EXPECT_EQ(*held.cancels, 0);
}

TEST(CancelBag, BuilderRunsUnderTheLockAndSeesTheCountBeforeInsertion) {
    CancelBag bag;
    Probe p;
    p.handle().store(bag);
    std::int64_t seen = -1;
    // The builder reads the count from inside insert and sees 1, the count before its two handles
    // are added. The count is 3 afterwards.
    bag.insert([&] {
        seen = bag.count();
        return CancelBag::CancellablesBuilder::build(p.handle(), p.handle());
    });
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(bag.count(), 3);
    // buildExpression wraps a single handle into a collection of size 1.
    auto one = CancelBag::CancellablesBuilder::buildExpression(p.handle());
    EXPECT_EQ(one.size(), 1u);
}

TEST(CancelBag, OneHandleInsertAddAndAddContentsOf) {
    CancelBag bag;
    Probe p;
    // insert and add each add the one handle their closure returns, and addContentsOf adds both
    // handles of the vector: 4 in all, and all 4 are cancelled.
    bag.insert([&] { return p.handle(); });
    bag.add([&] { return p.handle(); });
    bag.addContentsOf([&] { return std::vector<AnyCancellable>{p.handle(), p.handle()}; });
    EXPECT_EQ(bag.count(), 4);
    bag.cancel();
    EXPECT_EQ(*p.cancels, 4);
}

TEST(CancelBag, NestedInsertFromABuilderSurvives) {
    CancelBag bag;
    Probe p;
    // The builder stores one handle into the same bag while insert is still running, then returns
    // another. Both end up in the bag, and neither is cancelled.
    bag.insert([&] {
        p.handle().store(bag);
        return p.handle();
    });
    EXPECT_EQ(bag.count(), 2);
    EXPECT_EQ(*p.cancels, 0);
}

TEST(CancelBag, NestedInsertDuringCancelSurvives) {
    CancelBag bag;
    Probe p;
    std::optional<AnyCancellable> late;
    // inserter's action stores a new handle into the bag during bag.cancel(). That handle survives
    // this pass, and only the second cancel runs it.
    AnyCancellable inserter([&] { late.emplace(p.handle()); late->store(bag); });
    inserter.store(bag);
    bag.cancel();
    EXPECT_EQ(bag.count(), 1) << "the handle stored during the cancel pass is kept";
    EXPECT_EQ(*p.cancels, 0);
    bag.cancel();
    EXPECT_EQ(*p.cancels, 1);
}

TEST(CancelBag, AReadFromInsideACancelSeesTheBagAsItWas) {
    CancelBag bag;
    std::vector<std::int64_t> seen;
    // Each of the three actions reads the count during the cancel pass and sees 3. The entries
    // leave the bag only after the pass, and the count is 0 once it ends.
    for (int i = 0; i < 3; ++i) AnyCancellable([&] { seen.push_back(bag.count()); }).store(bag);
    bag.cancel();
    EXPECT_EQ(seen, (std::vector<std::int64_t>{3, 3, 3}));
    EXPECT_EQ(bag.count(), 0);
}

struct Item {
    std::string id;
};

TEST(IdentifiableCancelBag, ReplacingDoesNotCancelAHandleHeldElsewhere) {
    IdentifiableCancelBag<Item> bag;
    Probe first, second, third;
    auto kept = first.handle();
    // second's handle replaces first's under item "a". first's action does not run because kept
    // still holds that handle. The later insert replaces second's handle, which nobody else holds,
    // so its action runs.
    kept.store(bag, Item{"a"});
    second.handle().store(bag, Item{"a"});
    EXPECT_EQ(bag.count(), 1);
    EXPECT_EQ(*first.cancels, 0) << "still held outside the bag";
    bag.insert(Item{"a"}, [&] { return third.handle(); });
    EXPECT_EQ(*second.cancels, 1) << "released by the bag and held by nobody";
    EXPECT_EQ(*third.cancels, 0);
    EXPECT_EQ(bag.count(), 1);
}

TEST(IdentifiableCancelBag, CancelOneItemOrAll) {
    IdentifiableCancelBag<Item> bag;
    Probe a, b;
    a.handle().store(bag, Item{"a"});
    b.handle().store(bag, Item{"b"});
    EXPECT_TRUE(bag.contains(Item{"a"}));
    // Cancelling the same item twice, or an item never stored, runs nothing more. a's action runs
    // once.
    bag.cancel(Item{"a"});
    bag.cancel(Item{"a"});
    bag.cancel(Item{"nobody"});
    EXPECT_EQ(*a.cancels, 1);
    EXPECT_FALSE(bag.contains(Item{"a"}));
    EXPECT_TRUE(bag.contains(Item{"b"}));
    bag.cancel();
    EXPECT_EQ(*b.cancels, 1);
    EXPECT_FALSE(bag.contains(Item{"b"}));
    EXPECT_EQ(bag.count(), 0);
}

TEST(IdentifiableCancelBag, NestedInsertDuringCancelSurvives) {
    IdentifiableCancelBag<Item> bag;
    Probe p;
    AnyCancellable inserter([&] { p.handle().store(bag, Item{"late"}); });
    inserter.store(bag, Item{"first"});
    bag.cancel();
    EXPECT_TRUE(bag.contains(Item{"late"}));
    EXPECT_EQ(*p.cancels, 0);
}

TEST(IdentifiableCancelBag, AReadFromInsideACancelSeesTheBagAsItWas) {
    IdentifiableCancelBag<Item> bag;
    // What each handle's cancel saw: the count, and whether its own entry was still there.
    std::vector<std::pair<std::int64_t, bool>> seen;
    for (const std::string id : {"a", "b", "c"}) {
        AnyCancellable([&bag, &seen, id] { seen.emplace_back(bag.count(), bag.contains(Item{id})); }).store(bag, Item{id});
    }
    // Inside its own action, "a" still sees a count of 3 and its own entry, and the entry is gone
    // only afterwards. When all are then cancelled, the two remaining actions both see a count of
    // 2 and their own entries.
    bag.cancel(Item{"a"});
    EXPECT_EQ(seen, (std::vector<std::pair<std::int64_t, bool>>{{3, true}}));
    EXPECT_FALSE(bag.contains(Item{"a"}));
    seen.clear();
    bag.cancel();
    EXPECT_EQ(seen, (std::vector<std::pair<std::int64_t, bool>>{{2, true}, {2, true}}));
    EXPECT_EQ(bag.count(), 0);
}

// A cancel that stores a new handle for its own item: the new handle stays, whichever cancel ran.
TEST(IdentifiableCancelBag, AHandleStoredForTheSameItemDuringItsCancelStays) {
    // Runs once cancelling the one item and once cancelling everything. Either way the handle
    // stored under "a" during the cancel is kept and is not cancelled.
    for (const bool all : {false, true}) {
        IdentifiableCancelBag<Item> bag;
        Probe p;
        AnyCancellable([&] { p.handle().store(bag, Item{"a"}); }).store(bag, Item{"a"});
        if (all) bag.cancel();
        else bag.cancel(Item{"a"});
        EXPECT_TRUE(bag.contains(Item{"a"})) << all;
        EXPECT_EQ(bag.count(), 1) << all;
        EXPECT_EQ(*p.cancels, 0) << all;
    }
}

// Numbered supplies its identifier through an id() function instead of an id field. Items 1 and 2
// therefore give two separate entries.
struct Numbered {
    int n;
    int id() const { return n; }
};

TEST(IdentifiableCancelBag, IdentifierFromAFunction) {
    IdentifiableCancelBag<Numbered> bag;
    Probe p;
    p.handle().store(bag, Numbered{1});
    p.handle().store(bag, Numbered{2});
    EXPECT_EQ(bag.count(), 2);
    EXPECT_TRUE(bag.contains(Numbered{2}));
}

} // namespace
} // namespace vx
