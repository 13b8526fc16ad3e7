#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "PasteboardInteractionCLI/CancelBagCell.hpp"
#include "PasteboardInteractionCLI/CopyPipeline.hpp"
#include "PasteboardInteractionCLI/Poll.hpp"
#include "combine/AnyCancellable.hpp"

namespace vx {
namespace {

TEST(ProcessIdentifierTest, ReadsPlainDecimalIntegersOnly) {
    struct Case {
        std::string text;
        std::optional<std::int32_t> value;
    };
    const std::vector<Case> cases{
        {"1", 1},
        {"010", 10},  // never octal
        {"0009", 9},
        {"0", 0},
        {"-0", 0},
        {"-1", -1},
        {"2147483647", std::numeric_limits<std::int32_t>::max()},
        {"-2147483648", std::numeric_limits<std::int32_t>::min()},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"--1", std::nullopt},
        {"+12", std::nullopt},
        {" 12", std::nullopt},
        {"12 ", std::nullopt},
        {"1 2", std::nullopt},
        {"12x", std::nullopt},
        {"0x10", std::nullopt},
        {"1e3", std::nullopt},
        {"\xef\xbc\x91", std::nullopt},  // FULLWIDTH DIGIT ONE
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Poll::parseProcessIdentifier(c.text), c.value) << '"' << c.text << '"';
    }
}

TEST(BlockedApplicationListTest, SplitsAtEveryCommaAndKeepsEverything) {
    struct Case {
        std::string text;
        std::vector<std::string> list;
    };
    const std::vector<Case> cases{
        {"", {""}},
        {"org.a", {"org.a"}},
        {"org.a,org.b", {"org.a", "org.b"}},
        {"org.a,,org.b", {"org.a", "", "org.b"}},
        {"org.a,", {"org.a", ""}},
        {",org.a", {"", "org.a"}},
        {",", {"", ""}},
        {"org.a, org.b", {"org.a", " org.b"}},
    };
    for (const auto& c : cases) EXPECT_EQ(CopyPipeline::blockedApplicationList(c.text), c.list) << '"' << c.text << '"';
}

TEST(CancelBagCellTest, ExitReleasesTheBagAndEndsWithStatusZero) {
    std::vector<int> statuses;
    CancelBagCell cell([&](int status) { statuses.push_back(status); });
    const auto before = cell.bag();
    int cancels = 0;
    combine::AnyCancellable([&] { ++cancels; }).store(before);

    cell.replaceAndExit();

    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(statuses, std::vector<int>{0});
    EXPECT_NE(cell.bag(), before);
    EXPECT_EQ(cell.bag()->count(), 0);
    EXPECT_TRUE(cell.isExiting());
}

TEST(CancelBagCellTest, TwoHandlersAtOnceReleaseTheBagOnceAndEndOnce) {
    for (int round = 0; round < 200; ++round) {
        std::atomic<int> ends{0};
        std::atomic<int> cancels{0};
        CancelBagCell cell([&](int status) {
            EXPECT_EQ(status, 0);
            ends.fetch_add(1);
        });
        for (int i = 0; i < 4; ++i) combine::AnyCancellable([&] { cancels.fetch_add(1); }).store(cell.bag());

        std::atomic<bool> go{false};
        auto handler = [&] {
            while (!go.load()) std::this_thread::yield();
            cell.replaceAndExit();
        };
        std::thread a(handler);
        std::thread b(handler);
        go.store(true);
        a.join();
        b.join();

        ASSERT_EQ(ends.load(), 1) << "round " << round;
        ASSERT_EQ(cancels.load(), 4) << "round " << round;
    }
}

}  // namespace
}  // namespace vx
