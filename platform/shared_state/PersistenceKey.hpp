#pragma once

#include <concepts>
#include <cstddef>
#include <functional>
#include <optional>

#include "combine/AnyCancellable.hpp"

namespace vx::shared_state {

// Keeps a key's report of outside changes coming; it cancels once, on cancel() or when its last copy goes.
using SharedSubscription = combine::AnyCancellable;

// What binds a shared value to storage. The facility loads through it once, when a reference is made, saves
// every value set, and takes over the changes it reports. Its operations may be called from any thread.
template <class V>
class PersistenceKey {
public:
    using Value = V;

    virtual ~PersistenceKey() = default;

    // The stored value, given the facility's initial value; none when nothing usable is stored.
    virtual std::optional<Value> load(const std::optional<Value>& initialValue) const = 0;

    virtual void save(const Value& value) const = 0;

    // Calls `didChange` after every change made elsewhere, with the new value (none: the initial value),
    // until the subscription ends.
    virtual SharedSubscription subscribe(const std::optional<Value>& initialValue,
                                         std::function<void(std::optional<Value>)> didChange) const = 0;

    // True when a reported change is what load gives at that moment (the storage says that the value changed,
    // and the key loads it). The facility then loads again under its write lock, so that a set landing
    // between the key's load and the take-over is not overwritten by the older value.
    virtual bool reportsAreLoads() const { return false; }
};

// A key type the facility can bind a Value with: copied, compared and hashed as itself, so that one
// reference serves every equal key of the same type.
template <class Key, class Value>
concept PersistenceKeyFor = std::derived_from<Key, PersistenceKey<Value>> && std::copy_constructible<Key> &&
                            std::equality_comparable<Key> && requires(const Key& key) {
                                { std::hash<Key>{}(key) } -> std::convertible_to<std::size_t>;
                            };

} // namespace vx::shared_state
