#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "defaults/Observation.hpp"
#include "plist/Value.hpp"

namespace vx::defaults {

// A user-defaults suite: a persistent domain, and a registration domain of defaults that lasts for the
// process and is never written. Safe from any thread.
class UserDefaults {
public:
    virtual ~UserDefaults() = default;

    // The persistent value of the key, else its registered default, else none.
    virtual std::optional<plist::Value> object(std::string_view key) const = 0;

    // The key's registered default alone, whatever the persistent domain holds; none when nothing is registered.
    virtual std::optional<plist::Value> registeredObject(std::string_view key) const = 0;

    // Stores the value, or removes the key for none, and then tells the key's observers on this thread,
    // with no lock of the store held, even when the value is equal to the old one.
    // Throws plist::EncodingError, changing nothing, for a value that cannot be written (a string that is
    // not UTF-8, nesting deeper than 512).
    virtual void set(std::string_view key, std::optional<plist::Value> value) = 0;
    void remove(std::string_view key) { set(key, std::nullopt); }

    // Adds to the registration domain (a key registered again takes the new default). Tells nobody.
    virtual void registerDefaults(const plist::Dictionary& defaults) = 0;

    // The registration domain overlaid by the persistent one.
    virtual plist::Dictionary dictionaryRepresentation() const = 0;

    // Calls `observer` after every write or removal of the key, on the writing thread.
    [[nodiscard]] virtual Observation observe(std::string key, KeyObserver observer) = 0;
};

} // namespace vx::defaults
