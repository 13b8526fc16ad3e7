// Reset and migration of stored values: which keys remain, the statics following, and the legacy move.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "VXDependencies/Dep+UserDefaults.hpp"
#include "VXDependencies/VXUserDefaults+Reset.hpp"
#include "VXDependencies/VXUserDefaultsStatics.hpp"
#include "defaults/MemoryUserDefaults.hpp"
#include "dependencies/WithDependencies.hpp"
#include "plist/BinaryWriter.hpp"
#include "support/concurrency/Recorder.hpp"

namespace VX = vx::VXUserDefaults;
using vx::plist::Array;
using vx::plist::Dictionary;
using vx::plist::Value;
using Keys = std::set<std::string>;

namespace {

std::shared_ptr<vx::defaults::UserDefaults> store() { return vx::userDefaults(); }

// The keys are moved out of the transaction's list because only the set is kept.
Keys persistentKeys(vx::defaults::UserDefaults& of) {
    Keys keys;
    of.transact([&](vx::defaults::Transaction& transaction) {
        for (std::string& key : transaction.keys()) {
            keys.insert(std::move(key));
        }
    });
    return keys;
}

template <class K>
Keys storedStrings(std::span<const K> cases) {
    Keys keys;
    for (const K key : cases) {
        keys.insert(std::string(VX::storedString(key)));
    }
    return keys;
}

// "other" is named in no key list; it shows that resets leave keys they do not know about.
Keys allKeys() {
    Keys keys = storedStrings(VX::detail::keyCases());
    keys.merge(storedStrings(VX::detail::debugKeyCases()));
    keys.merge(storedStrings(VX::detail::outsideKeyCases()));
    keys.insert("other");
    return keys;
}

// One transaction writes the number 1 under every key. Later tests rely on this value not reading
// as text.
void fillEveryKey() {
    store()->transact([](vx::defaults::Transaction& transaction) {
        for (const std::string& key : allKeys()) {
            transaction.set(key, Value(1));
        }
    });
}

Keys without(Keys keys, const Keys& removed) {
    for (const std::string& key : removed) {
        keys.erase(key);
    }
    return keys;
}

// Wraps the binary property list of `value` as a data object, the form the feature set is stored
// in before migration.
Value dataOf(const Value& value) { return Value(vx::plist::writeBinary(value)); }

// A store whose writes never reach the disk: the changes stay in memory and the transaction says so.
class FailingStore final : public vx::defaults::MemoryUserDefaults {
private:
    bool persist(const std::vector<std::uint8_t>&) override { return false; }
};

}  // namespace

// The debug keys plus the five listed make up what a full reset keeps; a debug reset keeps
// everything else except experimentOverrides and logLevel. The "twice" cases check that repeating
// an operation changes nothing, and the two mixed orders must leave the same set.
TEST(VXUserDefaultsReset, WhichKeysRemain) {
    const Keys debug = storedStrings(VX::detail::debugKeyCases());
    Keys afterReset = debug;
    afterReset.insert({"GUID", "experimentOverrides", "featureDummyEnabled", "logLevel", "other"});
    const Keys afterDebugReset = without(allKeys(), without(debug, {}));
    struct Case {
        const char* what;
        std::vector<std::function<void()>> operations;
        Keys remaining;
    };
    const Keys afterBoth = without(afterReset, debug);
    const std::vector<Case> cases = {
        {"reset", {VX::reset}, afterReset},
        {"reset twice", {VX::reset, VX::reset}, afterReset},
        {"debug reset", {VX::resetDebugValues}, without(afterDebugReset, {"experimentOverrides", "logLevel"})},
        {"debug reset twice", {VX::resetDebugValues, VX::resetDebugValues}, without(afterDebugReset, {"experimentOverrides", "logLevel"})},
        {"reset, then debug reset", {VX::reset, VX::resetDebugValues}, without(afterBoth, {"experimentOverrides", "logLevel"})},
        {"debug reset, then reset", {VX::resetDebugValues, VX::reset}, without(afterBoth, {"experimentOverrides", "logLevel"})},
    };
    EXPECT_EQ(afterReset.size(), 25u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every key is cleared and refilled, so each case starts from the same store whatever the
        // previous case left.
        for (const std::string& key : allKeys()) {
            store()->remove(key);
        }
        fillEveryKey();
        for (const auto& operation : c.operations) {
            operation();
        }
        EXPECT_EQ(persistentKeys(*store()), c.remaining);
    }
}

TEST(VXUserDefaultsReset, TheStaticsFollowAResetOnce) {
    fillEveryKey();
    store()->set("imagesShowNudge", Value(false));
    // imagesShowNudge was just set to false, so the recorder's first value is false; the reset
    // brings it back to true, giving exactly two values.
    vx::test::Recorder<bool> nudge(VX::imagesShowNudge().projectedValue());
    // The key holds the number 1 from fillEveryKey, which does not read as a string, so the first
    // recorded value is nullopt.
    vx::test::Recorder<std::optional<std::string>> language(VX::documentsTargetLanguage().projectedValue());
    store()->set("documentsTargetLanguage", Value("de"));
    VX::reset();
    EXPECT_TRUE(VX::imagesShowNudge().wrappedValue());
    EXPECT_TRUE(VX::shouldShowFirstLaunchScreen().wrappedValue());
    EXPECT_TRUE(VX::shouldRequestScreenRecordingPermission().wrappedValue());
    EXPECT_EQ(nudge.values(), (std::vector<bool>{false, true}));
    // The three values are nullopt, then "de" from the direct set, then nullopt after the reset.
    EXPECT_EQ(language.values(), (std::vector<std::optional<std::string>>{std::nullopt, "de", std::nullopt}));
}

TEST(VXUserDefaultsMigration, LegacyEntriesMoveAndTheFeatureSetIsRewritten) {
    // The array holds "a" twice, so migration must drop the duplicate and keep first-seen order,
    // giving a and b.
    const Value features = dataOf(Value(Array{"a", "b", "a"}));
    struct Case {
        const char* what;
        Dictionary legacy;
        Dictionary suiteBefore;
        Dictionary suiteAfter;
        Dictionary legacyAfter;
    };
    const Dictionary movable = {{"VortaShared.flag", true},
                                {"VortaShared.data", vx::Data{1, 2}},
                                {"VortaShared.date", vx::plist::Date{100.5}},
                                {"VortaShared.dictionary", Dictionary{{"k", 1}}},
                                {"VortaShared.array", Array{1, "x"}}};
    // Moved entries lose the prefix, overwrite the suite's value and leave the legacy store.
    // Matching is case-sensitive. The feature set is rewritten only from data that decodes as an
    // array of strings.
    const std::vector<Case> cases = {
        {"prefixed entries move unchanged and replace the suite's",
         movable,
         {{"flag", false}},
         {{"flag", true}, {"data", vx::Data{1, 2}}, {"date", vx::plist::Date{100.5}}, {"dictionary", Dictionary{{"k", 1}}},
          {"array", Array{1, "x"}}},
         {}},
        {"entries without the exact prefix stay",
         {{"shortcutDisabled", true}, {"vortashared.x", 1}},
         {},
         {},
         {{"shortcutDisabled", true}, {"vortashared.x", 1}}},
        {"the feature set's data becomes an array, once each",
         {},
         {{"seenFeaturesModalFeatures", features}},
         {{"seenFeaturesModalFeatures", Array{"a", "b"}}},
         {}},
        {"an array there is left as it is",
         {},
         {{"seenFeaturesModalFeatures", Array{"b", "a", "b"}}},
         {{"seenFeaturesModalFeatures", Array{"b", "a", "b"}}},
         {}},
        {"junk data is left as it is",
         {{"other", 1}},
         {{"seenFeaturesModalFeatures", vx::Data{'j', 'u', 'n', 'k'}}},
         {{"seenFeaturesModalFeatures", vx::Data{'j', 'u', 'n', 'k'}}},
         {{"other", 1}}},
        {"an array of numbers as data is left as it is",
         {},
         {{"seenFeaturesModalFeatures", dataOf(Value(Array{1}))}},
         {{"seenFeaturesModalFeatures", dataOf(Value(Array{1}))}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto suite = std::make_shared<vx::defaults::MemoryUserDefaults>();
        vx::defaults::MemoryUserDefaults legacy;
        for (const auto& [key, value] : c.suiteBefore) {
            suite->set(key, value);
        }
        for (const auto& [key, value] : c.legacy) {
            legacy.set(key, value);
        }
        // The suite replaces the userDefaults dependency only inside the second closure, which is
        // where migration writes.
        vx::deps::withDependencies([&](vx::deps::DependencyValues& values) { values.set(vx::userDefaults, suite); }, [&] {
            // The second pass must find nothing left to move and nothing to rewrite.
            for (int run = 0; run < 2; ++run) {  // a second run changes nothing
                VX::migrateLegacyValues(legacy);
                EXPECT_EQ(suite->dictionaryRepresentation(), c.suiteAfter);
                EXPECT_EQ(legacy.dictionaryRepresentation(), c.legacyAfter);
            }
        });
    }
}

// persist fails, so the move never reaches the disk, and the legacy entry must not be deleted.
TEST(VXUserDefaultsMigration, ASuiteWriteThatFailsLeavesTheLegacyStoreAsItWas) {
    const auto suite = std::make_shared<FailingStore>();
    vx::defaults::MemoryUserDefaults legacy;
    legacy.set("VortaShared.flag", Value(true));
    vx::deps::withDependencies([&](vx::deps::DependencyValues& values) { values.set(vx::userDefaults, suite); },
                               [&] { VX::migrateLegacyValues(legacy); });
    EXPECT_EQ(legacy.dictionaryRepresentation(), (Dictionary{{"VortaShared.flag", true}}));
}
