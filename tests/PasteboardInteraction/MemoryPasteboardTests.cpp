/*
 * Exercises the in-memory pasteboard and workspace: how the change count moves on copies, clears
 * and direct sets, what types, items and strings a copy offers, the hook run before each types
 * read, and watches that call back once the count leaves a given value. A fresh pasteboard reports
 * absent types, items and text, while a cleared one reports present but empty lists. Staged
 * contents never move the count, and only a change of the count wakes waiters. Two tests use
 * several threads to check that no raise of the count and no wake-up is lost.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "pasteboard/MemoryPasteboard.hpp"
#include "workspace/MemoryWorkspace.hpp"

namespace {

using vx::pasteboard::MemoryPasteboard;
using vx::pasteboard::Type;

const Type plainText{vx::pasteboard::plainTextType};

TEST(MemoryPasteboardTests, StartsEmptyAtTheGivenCount) {
    // The constructor argument is the starting count; a default pasteboard starts at 0, as its
    // first copyText returning 1 shows.
    MemoryPasteboard pasteboard(7);
    EXPECT_EQ(pasteboard.changeCount(), 7);
    EXPECT_FALSE(pasteboard.types().has_value());
    EXPECT_FALSE(pasteboard.pasteboardItems().has_value());
    EXPECT_FALSE(pasteboard.string(plainText).has_value());
}

TEST(MemoryPasteboardTests, CopyTextRaisesTheCountOnceAndOffersTheText) {
    MemoryPasteboard pasteboard;
    // copyText returns the raised count and lists the extra types after plain text, all on one
    // item whose types equal the pasteboard's.
    EXPECT_EQ(pasteboard.copyText("hello", {Type(vx::pasteboard::concealedType)}), 1);
    EXPECT_EQ(pasteboard.changeCount(), 1);
    EXPECT_EQ(pasteboard.string(plainText), "hello");
    EXPECT_FALSE(pasteboard.string("image/png").has_value());
    const auto types = pasteboard.types();
    ASSERT_TRUE(types.has_value());
    EXPECT_EQ(*types, (std::vector<Type>{plainText, Type(vx::pasteboard::concealedType)}));
    const auto items = pasteboard.pasteboardItems();
    ASSERT_TRUE(items.has_value());
    ASSERT_EQ(items->size(), 1u);
    EXPECT_EQ((*items)[0]->types(), *types);

    // The same text copied again is a new copy.
    EXPECT_EQ(pasteboard.copyText("hello"), 2);
}

TEST(MemoryPasteboardTests, ClearRaisesTheCountAndLeavesNoTypesOrText) {
    MemoryPasteboard pasteboard;
    pasteboard.copyText("x");
    // The copy raised the count to 1 and the clear raises it to 2.
    EXPECT_EQ(pasteboard.clear(), 2);
    ASSERT_TRUE(pasteboard.types().has_value());
    EXPECT_TRUE(pasteboard.types()->empty());
    ASSERT_TRUE(pasteboard.pasteboardItems().has_value());
    EXPECT_TRUE(pasteboard.pasteboardItems()->empty());
    EXPECT_FALSE(pasteboard.string(plainText).has_value());
}

TEST(MemoryPasteboardTests, StagingContentsOrCountChangesOnlyThatPart) {
    MemoryPasteboard pasteboard;
    // copy raises the count while leaving the types absent, so text can be offered before any type
    // list exists.
    pasteboard.copy({.types = std::nullopt, .items = std::nullopt, .strings = {{plainText, "late"}}});
    EXPECT_EQ(pasteboard.changeCount(), 1);
    EXPECT_FALSE(pasteboard.types().has_value());

    // Types arriving late do not count as a new copy.
    pasteboard.setContents({.types = std::vector<Type>{plainText}, .items = std::nullopt, .strings = {{plainText, "late"}}});
    EXPECT_EQ(pasteboard.changeCount(), 1);
    EXPECT_EQ(pasteboard.types(), std::vector<Type>{plainText});

    // A restarted service may report a lower count; the contents stay.
    pasteboard.setChangeCount(-3);
    EXPECT_EQ(pasteboard.changeCount(), -3);
    EXPECT_EQ(pasteboard.string(plainText), "late");
    // Counting resumes from the set value: -3 plus one gives -2.
    EXPECT_EQ(pasteboard.copyText("next"), -2);
}

TEST(MemoryPasteboardTests, TypesReadHookRunsBeforeEachReadAndMayCopy) {
    MemoryPasteboard pasteboard;
    // Copying default contents raises the count to 1 and leaves the types absent, which the first
    // read sees.
    pasteboard.copy({});
    std::vector<std::size_t> seen;
    // The hook gets the 1-based number of the read about to happen and runs inside types();
    // calling copyText from it completes instead of blocking the read in progress.
    pasteboard.setTypesReadHook([&](std::size_t readNumber) {
        seen.push_back(readNumber);
        if (readNumber == 2) {
            pasteboard.copyText("second copy");
        }
    });
    EXPECT_FALSE(pasteboard.types().has_value());
    EXPECT_EQ(pasteboard.changeCount(), 1);
    // The copy made by the hook is what this read sees.
    EXPECT_EQ(pasteboard.types(), std::vector<Type>{plainText});
    EXPECT_EQ(pasteboard.changeCount(), 2);
    EXPECT_EQ(seen, (std::vector<std::size_t>{1, 2}));
    EXPECT_EQ(pasteboard.typesReadCount(), 2u);

    // With the hook removed, reads no longer call it, yet typesReadCount still counts them.
    pasteboard.setTypesReadHook(nullptr);
    pasteboard.types();
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(pasteboard.typesReadCount(), 3u);
}

TEST(MemoryPasteboardTests, ConcurrentCopiesRaiseTheCountOnceEach) {
    MemoryPasteboard pasteboard;
    constexpr int threads = 4;
    constexpr int copiesPerThread = 250;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        writers.emplace_back([&pasteboard, t] {
            for (int i = 0; i < copiesPerThread; ++i) {
                pasteboard.copyText("copy " + std::to_string(t) + "/" + std::to_string(i));
                pasteboard.types();
                pasteboard.string(plainText);
            }
        });
    }
    for (auto& writer : writers) {
        writer.join();
    }
    // Four threads of 250 copies each must leave the count at exactly 1000 from its start at 0, so
    // no raise is lost among the interleaved reads.
    EXPECT_EQ(pasteboard.changeCount(), threads * copiesPerThread);
}

TEST(MemoryWorkspaceTests, FrontmostApplicationIsWhatWasSetLast) {
    vx::desktop::MemoryWorkspace workspace;
    EXPECT_FALSE(workspace.frontmostApplication().has_value());
    const vx::desktop::RunningApplication app{10, 20, "org.kde.kate"};
    workspace.setFrontmostApplication(app);
    EXPECT_EQ(workspace.frontmostApplication(), app);
    workspace.setFrontmostApplication(std::nullopt);
    EXPECT_FALSE(workspace.frontmostApplication().has_value());
    // Only the three reads are counted; the two calls to setFrontmostApplication are not.
    EXPECT_EQ(workspace.frontmostApplicationReadCount(), 3u);
}

struct WakeCase {
    const char* what;
    std::function<void(MemoryPasteboard&)> change;
};

TEST(MemoryPasteboardTests, EveryChangeOfTheCountWakesEachWaiterOnce) {
    // Setting the count to 0, below the starting 3, still counts as a change and wakes the
    // waiters.
    const WakeCase cases[] = {
        {"a copy", [](MemoryPasteboard& p) { p.copyText("x"); }},
        {"a clear", [](MemoryPasteboard& p) { p.clear(); }},
        {"a restarted service", [](MemoryPasteboard& p) { p.setChangeCount(0); }},
    };
    for (const auto& c : cases) {
        MemoryPasteboard pasteboard(3);
        EXPECT_TRUE(pasteboard.notifiesChanges());
        int first = 0;
        int second = 0;
        // Both watches stay alive to the end of the round, so the drop to zero waiters after the
        // change comes from firing, not from release.
        auto a = pasteboard.watchChangeCount(3, [&] { ++first; });
        auto b = pasteboard.watchChangeCount(3, [&] { ++second; });
        EXPECT_EQ(pasteboard.changeWaiterCount(), 2u) << c.what;
        EXPECT_EQ(first + second, 0) << c.what;
        c.change(pasteboard);
        EXPECT_EQ(first, 1) << c.what;
        EXPECT_EQ(second, 1) << c.what;
        EXPECT_EQ(pasteboard.changeWaiterCount(), 0u) << c.what;
        // A fired waiter is gone, so the next copy wakes nobody and the total stays at 2.
        pasteboard.copyText("once only");
        EXPECT_EQ(first + second, 2) << c.what;
    }
}

TEST(MemoryPasteboardTests, AWaiterForAnOlderCountRunsAtOnce) {
    MemoryPasteboard pasteboard;
    pasteboard.copyText("x");
    int runs = 0;
    // The count is already 1, past the watched 0, so the callback runs inside watchChangeCount and
    // no waiter is kept.
    auto watch = pasteboard.watchChangeCount(0, [&] { ++runs; });
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(pasteboard.changeWaiterCount(), 0u);
}

TEST(MemoryPasteboardTests, ContentsStagedWithoutACopyWakeNobody) {
    MemoryPasteboard pasteboard;
    int runs = 0;
    auto watch = pasteboard.watchChangeCount(0, [&] { ++runs; });
    // setContents leaves the count at 0, so the waiter is neither run nor withdrawn.
    pasteboard.setContents({.types = std::vector<Type>{plainText}, .items = std::nullopt, .strings = {}});
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(pasteboard.changeWaiterCount(), 1u);
}

TEST(MemoryPasteboardTests, AReleasedOrCancelledWatchIsWithdrawn) {
    MemoryPasteboard pasteboard;
    int runs = 0;
    {
        auto released = pasteboard.watchChangeCount(0, [&] { ++runs; });
    }
    auto cancelled = pasteboard.watchChangeCount(0, [&] { ++runs; });
    cancelled.cancel();
    auto moved = pasteboard.watchChangeCount(0, [&] { ++runs; });
    vx::pasteboard::ChangeWatch kept = std::move(moved);
    moved.cancel();  // moved from: withdraws nothing
    // Of the three watches only the one now held by kept remains: the first was released at the
    // end of its scope and the second cancelled.
    EXPECT_EQ(pasteboard.changeWaiterCount(), 1u);
    pasteboard.copyText("x");
    EXPECT_EQ(runs, 1);
}

TEST(MemoryPasteboardTests, AWatchMayOutliveItsPasteboard) {
    auto pasteboard = std::make_unique<MemoryPasteboard>();
    auto watch = pasteboard->watchChangeCount(0, [] {});
    // The watch is cancelled after its pasteboard is destroyed, and the test expects cancel() to
    // return normally.
    pasteboard.reset();
    watch.cancel();
}

// A copy on another thread racing with the watch: the waiter either is kept and woken by the copy,
// or sees the raised count and runs at once; it never sleeps through it.
TEST(MemoryPasteboardTests, AWatchRacingWithACopyIsNeverLeftAsleep) {
    // A hundred rounds give the copier and the watch many interleavings; each must end with
    // exactly one run, neither none nor an immediate run plus a wake.
    for (int round = 0; round < 100; ++round) {
        MemoryPasteboard pasteboard;
        // The counter is atomic because the callback may run on the copier thread when the copy
        // wakes the waiter.
        std::atomic<int> runs{0};
        std::thread copier([&] { pasteboard.copyText("race"); });
        auto watch = pasteboard.watchChangeCount(0, [&] { runs.fetch_add(1); });
        copier.join();
        ASSERT_EQ(runs.load(), 1) << "round " << round;
    }
}

}  // namespace
