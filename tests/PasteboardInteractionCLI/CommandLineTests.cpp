// The helper's command line, run against the real binary. Outcomes that let the helper start use a
// parent that is already a zombie, so that it ends during start-up with status 0, before it would
// open the display (DISPLAY is empty: reaching the pipeline would end it with 69 instead).

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>
#include <thread>
#include <vector>

#include "PasteboardInteractionCLI/HelperHarness.hpp"

namespace vx::test {
namespace {

const std::vector<std::string> noDisplay{"DISPLAY="};

// A pid that no process has: one that just ended and was reaped.
pid_t vacantProcessIdentifier() {
    auto gone = startParent();
    const pid_t pid = gone->pid();
    gone->stop();
    return pid;
}

struct UsageCase {
    std::string name;
    std::vector<std::string> arguments;
    // Part of the message on stderr.
    std::string mentions;
};

class UsageErrorTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(UsageErrorTest, EndsWithStatus64AndAMessageOnStderr) {
    const auto& c = GetParam();
    const auto outcome = runHelper(c.arguments, noDisplay);
    EXPECT_EQ(outcome.exitStatus(), 64);
    EXPECT_EQ(outcome.standardOutput, "");
    EXPECT_NE(outcome.standardError.find(c.mentions), std::string::npos) << outcome.standardError;
}

const std::string id = "--message-port-identifier";
const std::string pidOption = "--parent-pid";

INSTANTIATE_TEST_SUITE_P(
    CommandLine, UsageErrorTest,
    ::testing::Values(UsageCase{"NoOptions", {}, "--parent-pid"},
                      UsageCase{"NoParentPid", {id, "x"}, "--parent-pid"},
                      UsageCase{"NoIdentifier", {pidOption, "1"}, "--message-port-identifier"},
                      UsageCase{"ParentPidWithoutValue", {id, "x", pidOption}, "--parent-pid"},
                      UsageCase{"TrailingLetter", {pidOption, "12x", id, "x"}, "12x"},
                      UsageCase{"AboveInt32", {pidOption, "2147483648", id, "x"}, "2147483648"},
                      UsageCase{"BelowInt32", {pidOption, "-2147483649", id, "x"}, "-2147483649"},
                      UsageCase{"Empty", {pidOption, "", id, "x"}, "--parent-pid"},
                      UsageCase{"EmptyAfterEquals", {pidOption + "=", id, "x"}, "--parent-pid"},
                      UsageCase{"LeadingBlank", {pidOption, " 12", id, "x"}, " 12"},
                      UsageCase{"TrailingBlank", {pidOption, "12 ", id, "x"}, "12 "},
                      UsageCase{"Hex", {pidOption, "0x10", id, "x"}, "0x10"},
                      UsageCase{"PlusSign", {pidOption, "+12", id, "x"}, "+12"},
                      UsageCase{"UnknownOption", {pidOption, "1", id, "x", "--verbose"}, "--verbose"},
                      UsageCase{"StrayArgument", {pidOption, "1", id, "x", "extra"}, "extra"},
                      UsageCase{"ShortOptionName", {"-p", "1", id, "x"}, "-p"}),
    [](const auto& info) { return info.param.name; });

TEST(HelpTest, PrintsTheThreeOptionsOnStdoutWithStatus0) {
    for (const auto& flag : {"--help", "-h"}) {
        // Help wins over everything else on the line, required options included.
        for (const auto& arguments : {std::vector<std::string>{flag}, std::vector<std::string>{pidOption, "1", flag}}) {
            const auto outcome = runHelper(arguments, noDisplay);
            EXPECT_EQ(outcome.exitStatus(), 0) << flag;
            EXPECT_EQ(outcome.standardError, "") << flag;
            for (const auto& text :
                 {"--blocked-applications", "--parent-pid", "--message-port-identifier",
                  "Blocked application bundle identifiers as a comma separated list",
                  "Process id of the process who launched us, so we can terminate, when they do.",
                  "An identifier used to uniquely identify the message port."}) {
                EXPECT_NE(outcome.standardOutput.find(text), std::string::npos) << flag << ": " << text;
            }
        }
    }
}

TEST(ParentLookupTest, NoRunningProcessEndsWithStatus64AndPrintsNothing) {
    const std::vector<std::string> pids{
        "0",
        "-1",
        "-2147483648",
        "2147483647",
        std::to_string(maximumProcessIdentifier()),
        std::to_string(maximumProcessIdentifier() + 1),
        std::to_string(vacantProcessIdentifier()),
    };
    for (const auto& pid : pids) {
        const auto outcome = runHelper({pidOption, pid, id, "x"}, noDisplay);
        EXPECT_EQ(outcome.exitStatus(), 64) << pid;
        EXPECT_EQ(outcome.standardOutput, "") << pid;
        EXPECT_EQ(outcome.standardError, "") << pid;
    }
}

// Each of these is accepted: the helper finds the (zombie) parent and ends during start-up with 0.
TEST(AcceptedCommandLineTest, FindsTheParentAndEndsWithItDuringStartUp) {
    auto parent = startZombieParent();
    ASSERT_TRUE(parent);
    const std::string pid = std::to_string(parent->pid());
    const std::vector<std::vector<std::string>> lines{
        {pidOption, pid, id, "x"},
        {pidOption, "0" + pid, id, "x"},   // decimal with a leading zero
        {pidOption, "00" + pid, id, "x"},
        {pidOption, pid, id, ""},          // an empty identifier
        {pidOption, pid, id + "="},        // the same, after "="
        {id + "=", pidOption, pid},
        {id, "x", pidOption, pid},         // any order
        {pidOption + "=" + pid, id + "=x"},
        {"--blocked-applications", "", pidOption, pid, id, "x"},
        {"--blocked-applications=", pidOption, pid, id, "x"},
        {"--blocked-applications", "org.a,,org.b, org.c,", pidOption, pid, id, "x"},
        {pidOption, "1", pidOption, pid, id, "x"},  // the last value counts
        {pidOption, pid, id, "-x"},         // an identifier may look like an option
    };
    for (const auto& line : lines) {
        std::string shown;
        for (const auto& a : line) shown += " [" + a + "]";
        const auto outcome = runHelper(line, noDisplay);
        EXPECT_EQ(outcome.exitStatus(), 0) << shown << "\n" << outcome.standardError;
        EXPECT_EQ(outcome.standardOutput, "") << shown;
        EXPECT_EQ(outcome.standardError, "") << shown;
    }
}

// Without a reachable X server the helper ends with 69 and one line on stderr; on a Wayland session
// that line says that an X display (XWayland) is needed and Wayland-native clipboards are not read.
TEST(DisplayTest, NoDisplayEndsWithStatus69AndOneLineOnStderr) {
    struct Case {
        std::vector<std::string> environment;
        bool mentionsWayland;
    };
    const std::string unreachable = "DISPLAY=:31997";  // no server listens there
    const std::vector<Case> cases{
        {{"DISPLAY=", "WAYLAND_DISPLAY="}, false},
        {{unreachable, "WAYLAND_DISPLAY="}, false},
        {{"DISPLAY=", "WAYLAND_DISPLAY=wayland-0"}, true},
        {{unreachable, "WAYLAND_DISPLAY=wayland-1"}, true},
    };
    auto parent = startParent();
    for (const auto& c : cases) {
        const std::string shown = c.environment[0] + " " + c.environment[1];
        const auto outcome = runHelper({pidOption, std::to_string(parent->pid()), id, "x"}, c.environment);
        EXPECT_EQ(outcome.exitStatus(), 69) << shown;
        EXPECT_EQ(outcome.standardOutput, "") << shown;
        const std::string& line = outcome.standardError;
        ASSERT_FALSE(line.empty()) << shown;
        EXPECT_EQ(line.find('\n'), line.size() - 1) << shown << ": " << line;
        EXPECT_NE(line.find("cannot open the X display"), std::string::npos) << shown << ": " << line;
        for (const auto& text : {"needs an X display (XWayland)", "Wayland-native clipboards are not read"}) {
            EXPECT_EQ(line.find(text) != std::string::npos, c.mentionsWayland) << shown << ": " << line;
        }
    }
}

// An internal failure (here: no file descriptor left for the helper's own sources) ends the helper
// with 70 and the failure on stderr. The limit at which that happens depends on what start-up
// opens, so the limits are tried in turn: one of them must meet it, and none may end otherwise
// than with a documented status or an abort (the runtime's own set-up, before main).
TEST(InternalErrorTest, EndsWithStatus70AndTheErrorOnStderr) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's runtime needs descriptors of its own, which this test takes away";
#endif
    auto parent = startParent();
    bool seen = false;
    for (int limit = 3; limit <= 40 && !seen; ++limit) {
        const auto outcome = runProgram({"/usr/bin/prlimit", "--nofile=" + std::to_string(limit), helperPath(),
                                         pidOption, std::to_string(parent->pid()), id, "x"},
                                        {"DISPLAY=:31997"});
        const auto status = outcome.exitStatus();
        // Below some limit the loader itself cannot start the program.
        if (outcome.standardError.find("error while loading shared libraries") != std::string::npos) continue;
        if (outcome.standardError.rfind("Error: ", 0) == 0) {
            EXPECT_EQ(status, 70) << "limit " << limit << ": " << outcome.standardError;
            seen = true;
        } else if (status) {
            EXPECT_TRUE(*status == 64 || *status == 69)
                << "limit " << limit << ": " << *status << " " << outcome.standardError;
        }
    }
    EXPECT_TRUE(seen) << "no file limit made start-up fail";
}

}  // namespace
}  // namespace vx::test
