#pragma once

#include <concepts>
#include <optional>
#include <string_view>

#include "VXDependencies/UserDefaultsSerializable.hpp"
#include "defaults/UserDefaults.hpp"

namespace vx {

// The typed operations on a store. Reads never fail: a missing key, an object of another type and a stored
// value that does not convert all give none.

template <UserDefaultsSerializable V>
std::optional<V> serializableValue(const defaults::UserDefaults& store, std::string_view key) {
    return fromStoredObject<V>(store.object(key));
}

// For keys with a registered default. A stored object that does not convert reads as if nothing were
// stored: the registered default when that converts, else `fallback`. Never stops the process.
template <UserDefaultsSerializable V>
V requiredSerializableValue(const std::optional<plist::Value>& stored, const std::optional<plist::Value>& registered,
                            const V& fallback);

template <UserDefaultsSerializable V>
V requiredSerializableValue(const defaults::UserDefaults& store, std::string_view key, const V& fallback) {
    if (std::optional<V> value = serializableValue<V>(store, key)) {
        return std::move(*value);
    }
    return requiredSerializableValue<V>(std::nullopt, store.registeredObject(key), fallback);
}

// The same rule on objects already read: the persistent one, and the registered default.
template <UserDefaultsSerializable V>
V requiredSerializableValue(const std::optional<plist::Value>& stored, const std::optional<plist::Value>& registered,
                            const V& fallback) {
    if (std::optional<V> value = fromStoredObject<V>(stored)) {
        return std::move(*value);
    }
    if (std::optional<V> value = fromStoredObject<V>(registered)) {
        return std::move(*value);
    }
    return fallback;
}

// The same with V's empty value as the last resort.
template <UserDefaultsSerializable V>
    requires std::default_initializable<V>
V requiredSerializableValue(const defaults::UserDefaults& store, std::string_view key) {
    return requiredSerializableValue<V>(store, key, V{});
}

// What a write goes to: a store, or a transaction of one.
template <class T>
concept SerializableTarget = std::derived_from<T, defaults::UserDefaults> || std::same_as<T, defaults::Transaction>;

// Writes the value's stored form; none removes the key. A value whose stored form is absent (an encoding
// that failed) writes nothing and leaves the key as it was. Throws plist::EncodingError, changing nothing,
// for what the store cannot write (a string that is not UTF-8).
template <UserDefaultsSerializable V, SerializableTarget Target>
void setSerializable(Target& store, const std::optional<V>& value, std::string_view key) {
    if (!value) {
        store.remove(key);
        return;
    }
    if (std::optional<plist::Value> object = storedObject(*value)) {
        store.set(key, std::move(*object));
    }
}

template <UserDefaultsSerializable V, SerializableTarget Target>
void setSerializable(Target& store, const V& value, std::string_view key) {
    setSerializable(store, std::optional<V>(value), key);
}

// Registers the value's stored form as the key's default, for this process; the persistent domain is not
// touched. A value whose stored form is absent registers nothing.
template <UserDefaultsSerializable V>
void registerSerializable(defaults::UserDefaults& store, const V& value, std::string_view key) {
    if (std::optional<plist::Value> object = storedObject(value)) {
        store.registerDefaults(plist::Dictionary{{std::string(key), std::move(*object)}});
    }
}

}  // namespace vx
