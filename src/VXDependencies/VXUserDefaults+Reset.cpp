/*
 * Clears groups of keys in the shared user-defaults store and moves values out of a legacy suite
 * into it. Each operation runs one transaction on userDefaults(); the migration then runs a second
 * transaction on the legacy store, only after the first succeeded, to delete exactly the keys it
 * copied.
 */
#include "VXDependencies/VXUserDefaults+Reset.hpp"

#include <set>
#include <string>
#include <vector>

#include "VXDependencies/CodableTransformer.hpp"
#include "VXDependencies/Dep+UserDefaults.hpp"
#include "VXDependencies/VXUserDefaults.hpp"
#include "defaults/FileUserDefaults.hpp"

namespace vx::VXUserDefaults {

namespace {

constexpr std::string_view legacyPrefix = "VortaShared.";
constexpr std::string_view legacySuiteName = "com.morvane.VortaCopyTranslator";

}  // namespace

void reset() {
    userDefaults()->transact([](defaults::Transaction& transaction) {
        for (const Key key : detail::keyCases()) {
            transaction.remove(storedString(key));
        }
        for (const OutsideKey key : detail::outsideKeyCases()) {
            // These four outside keys survive a reset; resetDebugValues clears two of them.
            if (key != OutsideKey::deviceIDMemory && key != OutsideKey::experimentOverrides &&
                key != OutsideKey::featureDummyEnabled && key != OutsideKey::logLevel) {
                transaction.remove(storedString(key));
            }
        }
    });
}

void resetDebugValues() {
    userDefaults()->transact([](defaults::Transaction& transaction) {
        for (const DebugKey key : detail::debugKeyCases()) {
            transaction.remove(storedString(key));
        }
        transaction.remove(storedString(OutsideKey::experimentOverrides));
        transaction.remove(storedString(OutsideKey::logLevel));
    });
}

void migrateLegacyValues() { migrateLegacyValues(*openSuiteOrStop(legacySuiteName)); }

void migrateLegacyValues(defaults::UserDefaults& legacy) {
    const plist::Dictionary entries = legacy.dictionaryRepresentation();
    std::vector<std::string> moved;
    const bool written = userDefaults()->transact([&](defaults::Transaction& transaction) {
        // Clearing moved at the start keeps it in step with the last run of the closure, however
        // many runs the store makes.
        moved.clear();
        for (const auto& [key, value] : entries) {
            if (key.starts_with(legacyPrefix)) {
                // The new key drops the prefix: "VortaShared.x" is written as "x", overwriting any
                // value the suite already has there.
                transaction.set(key.substr(legacyPrefix.size()), value);
                moved.push_back(key);
            }
        }
        // Whatever the legacy store held: an empty one only means that nothing moves.
        const std::string features(storedString(Key::seenFeaturesModalFeatures));
        const std::optional<plist::Value> stored = transaction.object(features);
        // Runs after the copy, so a value just migrated under this key is converted too; a value
        // that is not data, or data that does not decode as a set of strings, is left as it is, so
        // a second run changes nothing here.
        if (stored && stored->ifData() != nullptr) {
            if (const auto members = CodableTransformer::decode<std::set<std::string>>(*stored->ifData())) {
                plist::Array array;
                for (const std::string& member : *members) {
                    // std::set iterates in sorted order, so the set {"b", "a"} is stored as the
                    // array ["a", "b"].
                    array.push_back(member);
                }
                transaction.set(features, plist::Value(std::move(array)));
            }
        }
    });
    // Nothing is lost: the legacy entries go only once the suite holds them.
    if (written && !moved.empty()) {
        legacy.transact([&](defaults::Transaction& transaction) {
            for (const std::string& key : moved) {
                transaction.remove(key);
            }
        });
    }
}

}  // namespace vx::VXUserDefaults
