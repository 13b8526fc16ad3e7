// How the running helper ends: SIGTERM and the parent's end, alone, together and during a send.
// The bounds are generous; ending takes a few milliseconds.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include "PasteboardInteractionCLI/HelperHarness.hpp"

namespace vx::test {
namespace {

using namespace std::chrono_literals;

// SIGTERM ends the helper promptly: the exit does not wait for anything in flight.
constexpr auto prompt = 500ms;
// A SIGTERM that comes before main is read once main has started reading signals: the start-up's own
// length, which for a sanitized build on a loaded machine is seconds (the harness's start-up bound).
constexpr auto startUp = 10s;
// The parent's end is seen by the main run loop.
constexpr auto parentEndSeen = 2s;

struct SigtermCase {
    std::string name;
    std::chrono::milliseconds delay;  // after SIGTERM can no longer kill it by default
    std::chrono::milliseconds bound;  // from SIGTERM to the exit
};

class SigtermTest : public ::testing::TestWithParam<SigtermCase> {};

TEST_P(SigtermTest, EndsWithStatus0) {
    HelperSession session;
    ASSERT_TRUE(session.waitUntilSigtermBlocked());
    std::this_thread::sleep_for(GetParam().delay);
    session.helper().signal(SIGTERM);
    EXPECT_EQ(session.waitForExit(GetParam().bound), 0);
}

INSTANTIATE_TEST_SUITE_P(Lifecycle, SigtermTest,
                         ::testing::Values(SigtermCase{"AtOnce", 0ms, startUp},
                                           SigtermCase{"DuringStartUp", 20ms, startUp},
                                           SigtermCase{"AfterOneSecond", 1000ms, prompt}),
                         [](const auto& info) { return info.param.name; });

TEST(SigtermTest, EndsWithStatus0WhileDelivering) {
    HelperSession session;
    ASSERT_TRUE(session.waitUntilDelivering());
    session.helper().signal(SIGTERM);
    EXPECT_EQ(session.waitForExit(prompt), 0);
}

// With its address space limited (ulimit -v) to a little more than it maps, SIGTERM still ends the
// helper with status 0: the queue its handler runs on starts what workers it can.
TEST(SigtermTest, EndsWithStatus0UnderALimitOnAddressSpace) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's runtime maps far more address space than such a limit leaves";
#endif
    HelperSession session;
    ASSERT_TRUE(session.waitUntilDelivering());
    ASSERT_TRUE(limitAddressSpace(session.helper().pid(), 24u << 20));
    session.helper().signal(SIGTERM);
    EXPECT_EQ(session.waitForExit(prompt), 0);
}

enum class ParentEnd { killedAndReaped, killedLeftZombie };

class ParentEndTest : public ::testing::TestWithParam<ParentEnd> {};

TEST_P(ParentEndTest, EndsTheRunningHelperWithStatus0) {
    HelperSession session;
    ASSERT_TRUE(session.waitUntilDelivering());
    session.parent().signal(SIGKILL);
    if (GetParam() == ParentEnd::killedAndReaped) {
        ASSERT_TRUE(session.parent().wait());
    }
    EXPECT_EQ(session.waitForExit(parentEndSeen), 0);
}

INSTANTIATE_TEST_SUITE_P(Lifecycle, ParentEndTest,
                         ::testing::Values(ParentEnd::killedAndReaped, ParentEnd::killedLeftZombie),
                         [](const auto& info) {
                             return info.param == ParentEnd::killedAndReaped ? "KilledAndReaped" : "KilledLeftZombie";
                         });

TEST(ParentEndTest, ParentEndedBeforeStartEndsTheHelperDuringStartUp) {
    // The listener would print anything sent; nothing may be, since the pipeline is never built.
    RuntimeDirectory runtime;
    Listener listener(runtime, "zombie");
    auto zombie = startZombieParent();
    ASSERT_TRUE(zombie);
    const auto outcome = runHelper({"--parent-pid", std::to_string(zombie->pid()), "--message-port-identifier", "zombie"},
                                   {"DISPLAY=" + sharedXvfb().displayName(), runtime.environmentEntry()});
    EXPECT_EQ(outcome.exitStatus(), 0) << outcome.standardError;
    EXPECT_EQ(outcome.standardError, "");
    EXPECT_FALSE(listener.nextLine(200ms));
}

TEST(SigtermTest, EndsPromptlyWhileASendWaitsForAReplyThatNeverComes) {
    HelperSession::Options options;
    options.listenerArgs = {"--hang"};
    HelperSession session(options);
    // The listener printed the probe and now holds its reply back; the send waits up to its time-out.
    ASSERT_TRUE(session.waitUntilDelivering());
    session.helper().signal(SIGTERM);
    EXPECT_EQ(session.waitForExit(prompt), 0);
}

TEST(SigtermTest, ParentEndAndSigtermAtTheSameMomentEndOnceWithStatus0) {
    for (int round = 0; round < 4; ++round) {
        HelperSession session;
        ASSERT_TRUE(session.waitUntilDelivering()) << "round " << round;
        // Both orders, so that either handler may come first.
        if (round % 2 == 0) {
            session.parent().signal(SIGKILL);
            session.helper().signal(SIGTERM);
        } else {
            session.helper().signal(SIGTERM);
            session.parent().signal(SIGKILL);
        }
        EXPECT_EQ(session.waitForExit(parentEndSeen), 0) << "round " << round;
    }
}

}  // namespace
}  // namespace vx::test
