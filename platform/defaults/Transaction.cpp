/*
 * Answers a transaction's reads by overlaying its recorded changes on the persistent dictionary it
 * borrows, and checks each value as it is set.
 */
#include "defaults/UserDefaults.hpp"

#include "plist/BinaryWriter.hpp"

namespace vx::defaults {

std::optional<plist::Value> Transaction::object(std::string_view key) const {
    // Scanned from the newest change, so the last set or removal of a key wins; a removal yields
    // none without looking at the persistent domain.
    for (auto change = changes_.rbegin(); change != changes_.rend(); ++change) {
        if (change->first == key) {
            return change->second;
        }
    }
    if (const plist::Value* value = persistent_.find(key)) {
        return *value;
    }
    return std::nullopt;
}

std::vector<std::string> Transaction::keys() const {
    // A Dictionary serves as an ordered set of names; the false values are never read.
    plist::Dictionary keys;
    for (const auto& [key, value] : persistent_) {
        keys.set(key, false);
    }
    for (const auto& [key, value] : changes_) {
        if (value) {
            keys.set(key, false);
        } else {
            keys.erase(key);
        }
    }
    std::vector<std::string> names;
    names.reserve(keys.size());
    for (const auto& [key, ignored] : keys) {
        names.push_back(key);
    }
    return names;
}

void Transaction::set(std::string_view key, std::optional<plist::Value> value) {
    if (value) {
        // A key or value the writer refuses would make every later write of the suite fail.
        plist::writeBinary(plist::Dictionary{{std::string(key), *value}});
    }
    changes_.emplace_back(std::string(key), std::move(value));
}

} // namespace vx::defaults
