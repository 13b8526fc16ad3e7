#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "pasteboard/MemoryPasteboard.hpp"
#include "workspace/MemoryWorkspace.hpp"

namespace {

using vx::pasteboard::MemoryPasteboard;
using vx::pasteboard::Type;

const Type plainText{vx::pasteboard::plainTextType};

TEST(MemoryPasteboardTests, StartsEmptyAtTheGivenCount) {
    MemoryPasteboard pasteboard(7);
    EXPECT_EQ(pasteboard.changeCount(), 7);
    EXPECT_FALSE(pasteboard.types().has_value());
    EXPECT_FALSE(pasteboard.pasteboardItems().has_value());
    EXPECT_FALSE(pasteboard.string(plainText).has_value());
}

TEST(MemoryPasteboardTests, CopyTextRaisesTheCountOnceAndOffersTheText) {
    MemoryPasteboard pasteboard;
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
    EXPECT_EQ(pasteboard.clear(), 2);
    ASSERT_TRUE(pasteboard.types().has_value());
    EXPECT_TRUE(pasteboard.types()->empty());
    ASSERT_TRUE(pasteboard.pasteboardItems().has_value());
    EXPECT_TRUE(pasteboard.pasteboardItems()->empty());
    EXPECT_FALSE(pasteboard.string(plainText).has_value());
}

TEST(MemoryPasteboardTests, StagingContentsOrCountChangesOnlyThatPart) {
    MemoryPasteboard pasteboard;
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
    EXPECT_EQ(pasteboard.copyText("next"), -2);
}

TEST(MemoryPasteboardTests, TypesReadHookRunsBeforeEachReadAndMayCopy) {
    MemoryPasteboard pasteboard;
    pasteboard.copy({});
    std::vector<std::size_t> seen;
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
    EXPECT_EQ(pasteboard.changeCount(), threads * copiesPerThread);
}

TEST(MemoryWorkspaceTests, FrontmostApplicationIsWhatWasSetLast) {
    vx::workspace::MemoryWorkspace workspace;
    EXPECT_FALSE(workspace.frontmostApplication().has_value());
    const vx::workspace::RunningApplication app{10, 20, "org.kde.kate"};
    workspace.setFrontmostApplication(app);
    EXPECT_EQ(workspace.frontmostApplication(), app);
    workspace.setFrontmostApplication(std::nullopt);
    EXPECT_FALSE(workspace.frontmostApplication().has_value());
    EXPECT_EQ(workspace.frontmostApplicationReadCount(), 3u);
}

}  // namespace
