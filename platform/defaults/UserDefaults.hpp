#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "defaults/Observation.hpp"
#include "plist/Value.hpp"

namespace vx::defaults {

// The changes of one transaction, made by its body. Reads see the persistent domain as the transaction found
// it, overlaid by the body's own changes so far; registration is not looked at.
class Transaction {
public:
    using Change = std::pair<std::string, std::optional<plist::Value>>;

    explicit Transaction(const plist::Dictionary& persistent) : persistent_(persistent) {}
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    std::optional<plist::Value> object(std::string_view key) const;
    // The persistent keys after the changes so far, in the file's order.
    std::vector<std::string> keys() const;
    // Stores the value, or removes the key for none. Throws plist::EncodingError, changing nothing, for a key
    // or value that cannot be written.
    void set(std::string_view key, std::optional<plist::Value> value);
    void remove(std::string_view key) { set(key, std::nullopt); }

    // Every set and removal, in the order they were made.
    const std::vector<Change>& changes() const { return changes_; }

private:
    const plist::Dictionary& persistent_;
    std::vector<Change> changes_;
};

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
    // Throws plist::EncodingError, changing nothing, for a key or value that cannot be written (a string that
    // is not UTF-8, nesting deeper than 512) and for a write that would take the suite past its limits (64 MiB,
    // 1000000 values); later writes are unaffected.
    virtual void set(std::string_view key, std::optional<plist::Value> value) = 0;
    void remove(std::string_view key) { set(key, std::nullopt); }

    // Runs `body` once, seeing the latest persistent domain (reloaded under the suite's cross-process lock),
    // and applies everything it changed as one write. Then tells the observers of each key it set or removed,
    // in the body's order, on this thread. Returns whether the write reached the disk (always true in memory).
    // A body that throws changes nothing; the exception passes on, as does EncodingError for changes that
    // would take the suite past its limits. The body must not use the store itself.
    virtual bool transact(const std::function<void(Transaction&)>& body) = 0;

    // Adds to the registration domain (a key registered again takes the new default). Tells nobody.
    virtual void registerDefaults(const plist::Dictionary& defaults) = 0;

    // The registration domain overlaid by the persistent one.
    virtual plist::Dictionary dictionaryRepresentation() const = 0;

    // Calls `observer` after every write or removal of the key, on the writing thread; a change that another
    // process made is told once, on the store's watcher thread.
    [[nodiscard]] virtual Observation observe(std::string key, KeyObserver observer) = 0;
};

} // namespace vx::defaults
