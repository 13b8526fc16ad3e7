/*
 * Tests the workspace, date and sleep-state types. `FixedWorkspace` returns a stored frontmost
 * application, to show that callers of `WorkspaceProtocol` get it through the interface unchanged.
 * The date factory tests check that the default factory reads the system clock on every call. The
 * sleep-state tests fix the case order and tie hashing to each case's index.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <unordered_set>

#include "Util/Extensions/DateFactory.hpp"
#include "Util/Extensions/SleepState.hpp"
#include "Util/Extensions/WorkspaceProtocol.hpp"

namespace {

class FixedWorkspace final : public vx::WorkspaceProtocol {
public:
    explicit FixedWorkspace(std::optional<vx::RunningApplication> app) : app_(std::move(app)) {}
    // Returns a copy of whatever was stored at construction, including an empty optional.
    std::optional<vx::RunningApplication> frontmostApplication() override { return app_; }

private:
    std::optional<vx::RunningApplication> app_;
};

TEST(WorkspaceProtocolTests, NoFrontmostApplicationYieldsNone) {
    FixedWorkspace workspace(std::nullopt);
    vx::WorkspaceProtocol& protocol = workspace;
    EXPECT_FALSE(protocol.frontmostApplication().has_value());
}

TEST(WorkspaceProtocolTests, FrontmostApplicationIsHandedOnAsIs) {
    const vx::RunningApplication app{42, 1000, "org.gnome.TextEditor"};
    FixedWorkspace workspace(app);
    const auto front = static_cast<vx::WorkspaceProtocol&>(workspace).frontmostApplication();
    ASSERT_TRUE(front.has_value());
    EXPECT_EQ(*front, app);
    EXPECT_EQ(front->bundleIdentifier, "org.gnome.TextEditor");
}

TEST(DateFactoryTests, DefaultFactoryReadsTheClockOnEveryCall) {
    const std::shared_ptr<vx::DateFactory> factory = vx::makeDefaultDateFactory();
    ASSERT_NE(factory, nullptr);
    const auto before = std::chrono::system_clock::now();
    const auto first = factory->now();
    // The 5 ms pause makes sure the second reading is strictly later than the first.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto second = factory->now();
    const auto after = std::chrono::system_clock::now();
    EXPECT_GE(first, before);
    EXPECT_GT(second, first);
    EXPECT_LE(second, after);
}

TEST(DateFactoryTests, ConcreteFactoryIsUsableWithoutTheInterface) {
    const vx::DefaultDateFactory factory;
    const auto now = factory.now();
    // The concrete factory needs no interface pointer, and its reading lies within a minute of the
    // system clock.
    EXPECT_LT(std::chrono::abs(now - std::chrono::system_clock::now()), std::chrono::minutes(1));
}

TEST(SleepStateTests, AllCasesHoldAsleepThenAwake) {
    ASSERT_EQ(vx::allSleepStates.size(), 2u);
    EXPECT_EQ(vx::allSleepStates[0], vx::SleepState::asleep);
    EXPECT_EQ(vx::allSleepStates[1], vx::SleepState::awake);
}

TEST(SleepStateTests, EqualityAndHashingFollowTheCaseIndex) {
    const vx::SleepState asleep = vx::SleepState::asleep;
    const vx::SleepState copy = asleep;
    EXPECT_EQ(asleep, copy);
    EXPECT_NE(vx::SleepState::asleep, vx::SleepState::awake);

    const std::hash<vx::SleepState> hash;
    // `asleep` hashes like the int 0 and `awake` like 1, matching their order in `allSleepStates`.
    EXPECT_EQ(hash(vx::SleepState::asleep), std::hash<int>{}(0));
    EXPECT_EQ(hash(vx::SleepState::awake), std::hash<int>{}(1));
    EXPECT_NE(hash(vx::SleepState::asleep), hash(vx::SleepState::awake));

    const std::unordered_set<vx::SleepState> states(vx::allSleepStates.begin(), vx::allSleepStates.end());
    EXPECT_EQ(states.size(), 2u);
}

}  // namespace
