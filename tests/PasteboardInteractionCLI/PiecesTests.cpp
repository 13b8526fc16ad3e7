/*
 * Table-driven unit tests for pieces of the command-line helper: reading a process identifier,
 * reading option values, splitting the blocked-application list, and ending through a
 * CancelBagCell. Each table case pairs an input with its expected result, and a failure prints the
 * input so the case can be found. The cell tests give the cell a closure that records every exit
 * status, and store cancellables in the cell's bag so that their cancel counts can be checked.
 * They then check that replaceAndExit cancels the stored work, puts in a new empty bag and reports
 * status 0, and that it does this once even when two threads call it together.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "PasteboardInteractionCLI/CancelBagCell.hpp"
#include "PasteboardInteractionCLI/CopyPipeline.hpp"
#include "PasteboardInteractionCLI/ExitCode.hpp"
#include "PasteboardInteractionCLI/Poll.hpp"
#include "combine/AnyCancellable.hpp"

namespace vx {
namespace {

// The cases define the accepted shape: an optional single minus, then ASCII digits only, with
// leading zeros read as decimal. "2147483648" is one past the int32 maximum, so it gives nullopt
// instead of wrapping. A plus sign, spaces, a hex prefix, an exponent and non-ASCII digits all
// give nullopt.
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
        // The quotes around the printed input make leading and trailing spaces visible in a
        // failure message.
        EXPECT_EQ(Poll::parseProcessIdentifier(c.text), c.value) << '"' << c.text << '"';
    }
}

// Every case includes "--parent-pid 5", so a parse that succeeds can be checked. The cases cover
// the separate-argument and "=" forms, an empty value in each form, values that contain "=", and a
// repeated option.
TEST(ParseTest, ReadsEachOptionsValueTheEmptyTextIncluded) {
    struct Case {
        std::vector<std::string> arguments;
        std::string blockedApplications;
        std::string messagePortIdentifier;
    };
    const std::string id = "--message-port-identifier";
    const std::string blocked = "--blocked-applications";
    const std::vector<Case> cases{
        {{"--parent-pid", "5", id, "x"}, "", "x"},
        {{"--parent-pid", "5", id, ""}, "", ""},
        {{"--parent-pid", "5", id + "="}, "", ""},
        {{id + "=", "--parent-pid", "5"}, "", ""},  // the next option is not taken for the value
        {{id + "=x=y", "--parent-pid", "5"}, "", "x=y"},
        {{blocked + "=", "--parent-pid", "5", id, "x"}, "", "x"},
        {{blocked + "=org.a,", "--parent-pid", "5", id, "x"}, "org.a,", "x"},
        {{blocked, "org.a", blocked + "=", "--parent-pid", "5", id, "x"}, "", "x"},  // the last value counts
        // A value that looks like an option with an empty value is still a value.
        {{"--parent-pid", "5", id, blocked + "="}, "", blocked + "="},
        {{blocked, id + "=", "--parent-pid", "5", id, "x"}, id + "=", "x"},
    };
    for (const auto& c : cases) {
        std::string shown;
        // The brackets show where each argument starts and ends, so an empty argument shows up as
        // [].
        for (const auto& a : c.arguments) shown += " [" + a + "]";
        try {
            const Poll command = Poll::parse(c.arguments);
            EXPECT_EQ(command.parentPid, 5) << shown;
            EXPECT_EQ(command.blockedApplications, c.blockedApplications) << shown;
            EXPECT_EQ(command.messagePortIdentifier.rawValue, c.messagePortIdentifier) << shown;
        } catch (const ExitCode& exit) {
            ADD_FAILURE() << shown << ": status " << exit.status() << "\n" << exit.standardError();
        }
    }
    // The argument after an empty value is not the option's: here it is a stray argument.
    try {
        // The option with "=" takes its empty value from its own argument, which leaves "org.a"
        // with no option. The expected result is a usage ExitCode whose error text names "org.a".
        Poll::parse({blocked + "=", "org.a", "--parent-pid", "5", id, "x"});
        ADD_FAILURE() << "a stray argument was accepted";
    } catch (const ExitCode& exit) {
        EXPECT_EQ(exit.status(), ExitCode::usage);
        EXPECT_NE(exit.standardError().find("org.a"), std::string::npos) << exit.standardError();
    }
}

// The resulting list always has one more element than the text has commas: "" gives {""}, and ","
// gives two empty entries. Nothing is trimmed, so " org.b" keeps its leading space.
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

// After replaceAndExit, the cancellable stored in the first bag must have been cancelled exactly
// once, and the closure must have seen a single status of 0. The cell must also hold a different,
// empty bag and report that it is exiting.
TEST(CancelBagCellTest, ExitReleasesTheBagAndEndsWithStatusZero) {
    std::vector<int> statuses;
    CancelBagCell cell([&](int status) { statuses.push_back(status); });
    const auto before = cell.bag();
    int cancels = 0;
    // The cancellable is stored into the bag, so its cancel closure runs when the bag's contents
    // are cancelled, not when this temporary expression ends.
    combine::AnyCancellable([&] { ++cancels; }).store(before);

    cell.replaceAndExit();

    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(statuses, std::vector<int>{0});
    // This compares the bag pointers, so it checks that a new bag object was put in, not merely
    // that the old one was emptied.
    EXPECT_NE(cell.bag(), before);
    EXPECT_EQ(cell.bag()->count(), 0);
    EXPECT_TRUE(cell.isExiting());
}

// Each of the 200 rounds gives the two calls another chance to overlap. With four cancellables
// stored, the expected outcome is one end and four cancels, meaning each stored item is cancelled
// once and never twice.
TEST(CancelBagCellTest, TwoHandlersAtOnceReleaseTheBagOnceAndEndOnce) {
    for (int round = 0; round < 200; ++round) {
        std::atomic<int> ends{0};
        std::atomic<int> cancels{0};
        CancelBagCell cell([&](int status) {
            EXPECT_EQ(status, 0);
            ends.fetch_add(1);
        });
        for (int i = 0; i < 4; ++i) combine::AnyCancellable([&] { cancels.fetch_add(1); }).store(cell.bag());

        // Both threads spin on the flag until it is set, so neither can call replaceAndExit before
        // the other thread exists. This brings the two calls as close together as possible.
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

        // ASSERT stops at the first failing round and names it, instead of reporting the same
        // failure up to 200 times.
        ASSERT_EQ(ends.load(), 1) << "round " << round;
        ASSERT_EQ(cancels.load(), 4) << "round " << round;
    }
}

}  // namespace
}  // namespace vx
