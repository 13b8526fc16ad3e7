/*
 * Tests BlacklistedApplicationFilter when its blocked list comes from a driver. The set holds the
 * driver's latest list plus two built-in identifiers, and each new list replaces the previous one.
 * Lists sent from other threads are applied on the main run loop, and a list that arrives after
 * the filter is destroyed is not applied to it. copyFrom builds a plain-text item from a given
 * source application. pumpMainUntil spins the main run loop until a condition holds or five
 * seconds pass.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "FilterTestSupport.hpp"
#include "PasteboardInteraction/BlacklistedApplicationFilter.hpp"
#include "PasteboardInteraction/DisableObserving.hpp"
#include "PasteboardInteraction/Pasteboard.hpp"
#include "Util/Combine/Driver.hpp"
#include "combine/PassthroughSubject.hpp"
#include "dispatch/DispatchTime.hpp"
#include "dispatch/RunLoop.hpp"

namespace {

using vx::Pasteboard;
using vx::test::makeFilterItem;
using Filter = Pasteboard::BlacklistedApplicationFilter;
using List = std::vector<std::string>;
using Identifiers = Filter::BundleIdentifiers;

const std::string plain{vx::pasteboard::plainTextType};

vx::PasteboardExtractor::Item copyFrom(std::optional<std::string> application) {
    // The application may be absent, for a copy whose source is unknown.
    return makeFilterItem("Hello world", std::vector<std::vector<std::string>>{{plain}}, std::move(application));
}

bool pumpMainUntil(const std::function<bool()>& done) {
    auto loop = vx::dispatch::RunLoop::main();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        // False on timeout, so the caller's EXPECT fails instead of the test hanging.
        if (std::chrono::steady_clock::now() > deadline) return false;
        loop->runOnce(vx::dispatch::DispatchTime::now() + 0.01);
    }
    return true;
}

TEST(BlockedApplicationsDriverTests, TheCurrentListIsInPlaceWhenTheConstructorReturns) {
    // The list is given up front, so it must be in effect without pumping any loop.
    const Filter filter(Filter::BlockedApplications::just(List{"org.gnome.Terminal", "org.kde.konsole"}));
    EXPECT_EQ(filter.blacklistedBundleIdentifier(),
              (Identifiers{"org.gnome.Terminal", "org.kde.konsole", "com.morvane.VortaCopyTranslator", "com.apple.finder"}));
    // The filter exposes its subscription to the driver.
    EXPECT_TRUE(filter.retain().has_value());
    EXPECT_FALSE(filter.passes(copyFrom("org.gnome.Terminal")));
    EXPECT_FALSE(filter.passes(copyFrom("com.apple.finder")));
    EXPECT_TRUE(filter.passes(copyFrom("org.gnome.TextEditor")));
    // An item with no source application passes.
    EXPECT_TRUE(filter.passes(copyFrom(std::nullopt)));
}

TEST(BlockedApplicationsDriverTests, AnEmptyCommandLineValueBlocksOnlyTheBuiltIns) {
    // The empty string becomes an entry of its own. Since no real identifier matches it, only the
    // built-ins block.
    const Filter filter(Filter::BlockedApplications::just(List{""}));
    EXPECT_EQ(filter.blacklistedBundleIdentifier(),
              (Identifiers{"", "com.morvane.VortaCopyTranslator", "com.apple.finder"}));
    EXPECT_TRUE(filter.passes(copyFrom("org.gnome.TextEditor")));
    // A built-in stays blocked whatever the list says.
    EXPECT_FALSE(filter.passes(copyFrom("com.morvane.VortaCopyTranslator")));
}

TEST(BlockedApplicationsDriverTests, EveryNewListReplacesTheSet) {
    vx::combine::PassthroughSubject<List> lists;
    const Filter filter{Filter::BlockedApplications(lists)};
    // A passthrough subject has no value yet, so only the built-ins are in the set.
    EXPECT_EQ(filter.blacklistedBundleIdentifier(), (Identifiers{"com.morvane.VortaCopyTranslator", "com.apple.finder"}));

    lists.send(List{"org.gnome.Terminal"});
    EXPECT_FALSE(filter.passes(copyFrom("org.gnome.Terminal")));
    lists.send(List{"org.kde.konsole"});
    // The second list replaces the first rather than adding to it.
    EXPECT_TRUE(filter.passes(copyFrom("org.gnome.Terminal")));
    EXPECT_FALSE(filter.passes(copyFrom("org.kde.konsole")));
    // The built-ins survive each replacement.
    EXPECT_FALSE(filter.passes(copyFrom("com.apple.finder")));
}

TEST(BlockedApplicationsDriverTests, ListsSentOffTheMainThreadArriveOnIt) {
    vx::combine::PassthroughSubject<List> lists;
    const Filter filter{Filter::BlockedApplications(lists)};
    std::thread([&] { lists.send(List{"org.gnome.Terminal"}); }).join();
    // The thread has already finished, yet the change is only visible after the main loop has run.
    EXPECT_TRUE(pumpMainUntil([&] { return filter.blacklistedBundleIdentifier().contains("org.gnome.Terminal"); }));
}

TEST(BlockedApplicationsDriverTests, AListAfterTheFilterIsGoneIsDropped) {
    vx::combine::PassthroughSubject<List> lists;
    Filter::BlockedApplications driver(lists);
    auto filter = std::make_unique<Filter>(driver);
    // The subscription outlives the filter it belonged to.
    std::optional<vx::combine::AnyCancellable> keptSubscription = filter->retain();
    filter.reset();
    // Reaches the old subscription, which must not touch the destroyed filter.
    lists.send(List{"org.gnome.Terminal"});
    ASSERT_TRUE(keptSubscription.has_value());
    // The list did go out: the driver replays it to a new filter.
    const Filter later(driver);
    // The driver delivers its latest list to a newly built filter without any further send.
    EXPECT_TRUE(later.blacklistedBundleIdentifier().contains("org.gnome.Terminal"));
}

TEST(BlockedApplicationsDriverTests, TheHelpersChainFollowsTheDriver) {
    vx::combine::PassthroughSubject<List> lists;
    // The whole chain, built from a driver, starts with an empty list, so an unlisted terminal
    // passes.
    const Pasteboard chain{vx::Driver<List>(lists)};
    EXPECT_TRUE(chain.filter->passes(copyFrom("org.gnome.Terminal")));
    // The second entry keeps its leading blank.
    lists.send(List{"org.gnome.Terminal", " org.kde.konsole"});
    EXPECT_FALSE(chain.filter->passes(copyFrom("org.gnome.Terminal")));
    // A blank after a comma stays part of the identifier.
    EXPECT_TRUE(chain.filter->passes(copyFrom("org.kde.konsole")));
    // The built-ins apply to the chain too.
    EXPECT_FALSE(chain.filter->passes(copyFrom("com.morvane.VortaCopyTranslator")));

    chain.disableAppFilter->setIsDisabled(true);
    // With the app filter disabled, even an unlisted application is rejected.
    EXPECT_FALSE(chain.filter->passes(copyFrom("org.gnome.TextEditor")));
}

}  // namespace
