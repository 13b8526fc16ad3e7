/*
 * Tests the settings dependency, whose live values are built from a launcher and a desktop list,
 * as in the XDG_CURRENT_DESKTOP variable. Of the three opening operations, only the
 * screen-recording one starts a program: gnome-control-center with "applications", and only on a
 * GNOME desktop. Reset throws not_supported for every policy. Calls made on other threads are
 * queued to the main run loop, so that test has to run the loop itself. The test value from
 * systemSettings() does nothing, even where a launch could be seen.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "VXSettings/Dep+SystemSettings.hpp"
#include "dispatch/DispatchTime.hpp"
#include "dispatch/RunLoop.hpp"
#include "launcher/Launcher.hpp"
#include "support/files/TemporaryFolder.hpp"
#include "support/launch_stub/StubPrograms.hpp"

namespace vx {
namespace {

using launcher::RecordingLauncher;
using Policy = SettingsDep::Policy;

// The order matters: PolicyRawValuesAreExact checks it against allCases<Policy>() and pairs each
// entry by index with its raw string.
const std::vector<Policy> kPolicies = {Policy::accessibility, Policy::documentsFolder, Policy::downloadsFolder,
                                       Policy::screenCapture};

// desktops is the colon-separated desktop list, and nullopt means the variable is unset; gnome
// says whether the GNOME launch is expected.
struct DesktopCase {
    std::optional<std::string> desktops;
    bool gnome;
};

TEST(SystemSettings, OpeningOperationsFollowTheDesktop) {
    const RecordingLauncher::Launch gnomeApplications{"gnome-control-center", {"applications"}};
    // As these expect, a list matches only when one of its entries is exactly "GNOME".
    // "GNOME-Flashback:GNOME" matches through its second entry, while "gnome", "" and an unset
    // list match nothing.
    const std::vector<DesktopCase> cases = {
        {"GNOME", true},  {"ubuntu:GNOME", true}, {"GNOME-Flashback:GNOME", true}, {"KDE", false},
        {"XFCE", false},  {"gnome", false},       {"", false},                     {std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.desktops.value_or("<unset>"));
        auto recorder = std::make_shared<RecordingLauncher>();
        // The recorder goes in as the launcher, so every launch these calls make shows up in
        // recorder->launches().
        const auto settings = SettingsDep::live(recorder, c.desktops);
        settings.openExtensionsSystemSettings();
        settings.openPrivacySettings();
        // On every desktop in the cases, the extensions and privacy openings launch nothing; only
        // the screen-recording call below may.
        EXPECT_TRUE(recorder->launches().empty());
        settings.openScreenRecordingSettings();
        EXPECT_EQ(recorder->launches(),
                  c.gnome ? std::vector<RecordingLauncher::Launch>{gnomeApplications} : std::vector<RecordingLauncher::Launch>{});
    }
}

TEST(SystemSettings, ResetIsNotSupportedAndStartsNothing) {
    auto recorder = std::make_shared<RecordingLauncher>();
    const auto settings = SettingsDep::live(recorder, "GNOME");
    for (const Policy policy : kPolicies) {
        const std::string service(SettingsDep::rawValue(policy));
        // Reset must throw for every policy, so reaching ADD_FAILURE means it returned normally.
        try {
            settings.reset(policy);
            ADD_FAILURE() << service << " was reset";
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code(), std::errc::not_supported);
            // The message must name the policy by its quoted raw value, for example
            // "\"ScreenCapture\"" for Policy::screenCapture.
            EXPECT_NE(std::string(error.what()).find("\"" + service + "\""), std::string::npos) << error.what();
        }
    }
    EXPECT_TRUE(recorder->launches().empty());
}

TEST(SystemSettings, LiveValueReadsTheCurrentDesktopAndStartsTheSettingsProgram) {
    // The stubs record each run of gnome-control-center, so waitForRuns(1) sees the launch made
    // through liveValue's own launcher.
    test::StubPrograms stubs({"gnome-control-center"});
    test::ScopedEnvironment desktop("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
    SettingsDep::liveValue().openScreenRecordingSettings();
    const auto runs = stubs.waitForRuns(1);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs.front().arguments, std::vector<std::string>{"applications"});
}

TEST(SystemSettings, MissingSettingsProgramIsNotReported) {
    // With PATH pointing nowhere the settings program cannot be found, and that failure must not
    // come back as an exception.
    test::ScopedEnvironment path("PATH", "/nonexistent");
    EXPECT_NO_THROW(SettingsDep::live(launcher::live(), "GNOME").openScreenRecordingSettings());
}

TEST(SystemSettings, PolicyRawValuesAreExact) {
    EXPECT_EQ(SettingsDep::policyFromRawValue("Accessibility"), Policy::accessibility);
    // Matching is exact: a case difference, an empty string or a trailing space gives nullopt.
    EXPECT_EQ(SettingsDep::policyFromRawValue("accessibility"), std::nullopt);
    EXPECT_EQ(SettingsDep::policyFromRawValue(""), std::nullopt);
    EXPECT_EQ(SettingsDep::policyFromRawValue("ScreenCapture "), std::nullopt);
    const std::vector<std::string> raws = {"Accessibility", "SystemPolicyDocumentsFolder", "SystemPolicyDownloadsFolder",
                                           "ScreenCapture"};
    // If this failed, the index pairing with raws below would compare the wrong entries, so it
    // stops the test.
    ASSERT_EQ(allCases<Policy>(), kPolicies);
    for (std::size_t i = 0; i < kPolicies.size(); ++i) {
        EXPECT_EQ(rawValue(kPolicies[i]), raws[i]);
        EXPECT_EQ(fromRawValue<Policy>(raws[i]), kPolicies[i]);
    }
    // Putting the policies into a set shows that Policy can be hashed and that all four are
    // distinct.
    const std::unordered_set<Policy> set(kPolicies.begin(), kPolicies.end());
    EXPECT_EQ(set.size(), kPolicies.size());
}

TEST(SystemSettings, CallsFromOtherThreadsRunOnTheMainThread) {
    auto recorder = std::make_shared<RecordingLauncher>();
    const auto settings = SettingsDep::live(recorder, "GNOME");
    std::atomic<bool> done{false};
    // Written only on the caller thread and read only after join, which orders the two accesses.
    std::optional<std::errc> resetError;
    std::thread caller([&] {
        settings.openScreenRecordingSettings();
        try {
            settings.reset(Policy::screenCapture);
        } catch (const std::system_error& error) {
            resetError = static_cast<std::errc>(error.code().value());
        }
        done = true;
    });
    // The 10-second deadline stops the pumping if the caller never finishes, and each runOnce
    // waits at most 10 ms for work.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done && std::chrono::steady_clock::now() < deadline) {
        dispatch::RunLoop::main()->runOnce(dispatch::DispatchTime::now() + dispatch::DispatchTimeInterval::milliseconds(10));
    }
    // Join must come before resetError is read, even when the deadline ended the loop first.
    caller.join();
    EXPECT_EQ(resetError, std::errc::not_supported);
    // The opening was queued on the main thread ahead of the reset, so it has run by now.
    EXPECT_EQ(recorder->launches().size(), 1u);
}

TEST(SystemSettings, TestValueDoesNothingAndResetNeverThrows) {
    test::StubPrograms stubs({"gnome-control-center"});
    test::ScopedEnvironment desktop("XDG_CURRENT_DESKTOP", "GNOME");
    // The stub program and the GNOME desktop are set up so that any launch by this value would
    // show up in waitForRuns.
    auto settings = systemSettings();
    EXPECT_NO_THROW(settings.openExtensionsSystemSettings());
    EXPECT_NO_THROW(settings.openPrivacySettings());
    EXPECT_NO_THROW(settings.openScreenRecordingSettings());
    for (const Policy policy : kPolicies) EXPECT_NO_THROW(settings.reset(policy));
    // Waiting 100 ms for one run and getting none shows that nothing was started.
    EXPECT_TRUE(stubs.waitForRuns(1, std::chrono::milliseconds(100)).empty());
}

}  // namespace
}  // namespace vx
