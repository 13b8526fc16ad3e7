#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "Util/Extensions/Hasher.hpp"
#include "VXDependencies/Dep+UserDefaults.hpp"
#include "VXDependencies/Lookup.hpp"
#include "VXDependencies/VXUserDefaults.hpp"
#include "defaults/Observation.hpp"
#include "defaults/UserDefaults.hpp"
#include "shared_state/PersistenceKey.hpp"

namespace vx {

namespace detail {

// Marks the calling thread as saving through a storage key while it lives. The store tells a write's
// observers on the writing thread before the write returns, so exactly the echoes of the save see the mark.
class StorageKeySaveScope {
public:
    StorageKeySaveScope() noexcept;
    ~StorageKeySaveScope();
    StorageKeySaveScope(const StorageKeySaveScope&) = delete;
    StorageKeySaveScope& operator=(const StorageKeySaveScope&) = delete;

private:
    bool previous_;
};

bool isSavingThroughStorageKey() noexcept;

// The rows of the storage-key factories: which lookup serves a value type.
enum class StorageRow {
    none,
    castable,
    date,
    codable,
    rawInt,
    rawString,
    optionalCastable,
    optionalDate,
    optionalRawInt,
    optionalRawString,
    optionalCodable,
};

template <class V, class Raw>
concept RawRepresentableAs = RawRepresentable<V> && std::same_as<RawValueOf<V>, Raw>;

template <class V>
consteval StorageRow plainStorageRow() {
    if constexpr (Castable<V>) {
        return StorageRow::castable;
    } else if constexpr (std::same_as<V, std::chrono::system_clock::time_point>) {
        return StorageRow::date;
    } else if constexpr (RawRepresentableAs<V, std::int64_t>) {
        return StorageRow::rawInt;
    } else if constexpr (RawRepresentableAs<V, std::string>) {
        return StorageRow::rawString;
    } else if constexpr (plist::Codable<V>) {
        return StorageRow::codable;
    } else {
        return StorageRow::none;
    }
}

// Named rows win over the generic ones: an optional String takes the optional-String row, an array of
// strings the codable one.
template <class V>
consteval StorageRow storageRow() {
    if constexpr (isOptional<V>) {
        constexpr StorageRow wrapped = plainStorageRow<typename V::value_type>();
        if constexpr (wrapped == StorageRow::castable) {
            return StorageRow::optionalCastable;
        } else if constexpr (wrapped == StorageRow::date) {
            return StorageRow::optionalDate;
        } else if constexpr (wrapped == StorageRow::rawInt) {
            return StorageRow::optionalRawInt;
        } else if constexpr (wrapped == StorageRow::rawString) {
            return StorageRow::optionalRawString;
        } else if constexpr (plist::Codable<V>) {
            return StorageRow::optionalCodable;
        } else {
            return StorageRow::none;
        }
    } else {
        return plainStorageRow<V>();
    }
}

// Dates have no row for debug and outside keys.
template <class V>
inline constexpr bool storableUnderEveryKeyKind = storageRow<V>() != StorageRow::none &&
                                                  storageRow<V>() != StorageRow::date &&
                                                  storageRow<V>() != StorageRow::optionalDate;

template <class V>
inline constexpr bool storableUnderKeyString =
    storageRow<V>() == StorageRow::codable || storageRow<V>() == StorageRow::optionalCodable ||
    storageRow<V>() == StorageRow::rawInt || storageRow<V>() == StorageRow::optionalRawInt ||
    storageRow<V>() == StorageRow::optionalRawString;

template <class V, StorageRow = storageRow<V>()>
struct LookupForRow {};
template <class V>
struct LookupForRow<V, StorageRow::castable> {
    using type = CastableLookup<V>;
};
template <class V>
struct LookupForRow<V, StorageRow::date> {
    using type = DateLookup<CastableLookup<Data>>;
};
template <class V>
struct LookupForRow<V, StorageRow::codable> {
    using type = CodableLookup<V, CastableLookup<Data>>;
};
template <class V>
struct LookupForRow<V, StorageRow::optionalCodable> {
    using type = CodableLookup<V, CastableLookup<Data>>;
};
template <class V>
struct LookupForRow<V, StorageRow::rawInt> {
    using type = RawRepresentableLookup<V, CastableLookup<std::int64_t>>;
};
template <class V>
struct LookupForRow<V, StorageRow::rawString> {
    using type = RawRepresentableLookup<V, CastableLookup<std::string>>;
};
template <class V, StorageRow R>
    requires(R == StorageRow::optionalCastable || R == StorageRow::optionalDate || R == StorageRow::optionalRawInt ||
             R == StorageRow::optionalRawString)
struct LookupForRow<V, R> {
    using type = OptionalLookup<typename LookupForRow<typename V::value_type>::type>;
};

}  // namespace detail

// The lookup the factories choose for a value type.
template <class V>
using LookupFor = typename detail::LookupForRow<V>::type;

// The persistence key of a shared value kept under one key of a user-defaults store. Keys are equal when
// their key strings are equal and they use the same store object (one per suite and process); the lookup
// takes no part.
//
// Every change of the key that is not this kind of key's own save (another process, a write straight
// through the store, a removal, a reset) reaches the subscriber as what the lookup loads then, or the
// initial value when it loads nothing, whatever the stored form: dates, coded and raw values too.
template <class V>
class UserDefaultsStorageKey final : public shared_state::PersistenceKey<V> {
public:
    using Value = V;
    using DidChange = std::function<void(std::optional<V>)>;

    // One subscription's link to the store: after a change of the key, passes on what the key loads then,
    // except during a save through a storage key on the same thread, whose echo it drops.
    class Observer {
    public:
        explicit Observer(DidChange didChange) : didChange_(std::move(didChange)) {}

        template <class Load>
        void observeValue(Load&& load) const {
            if (detail::isSavingThroughStorageKey()) {
                return;
            }
            didChange_(std::forward<Load>(load)());
        }

    private:
        DidChange didChange_;
    };

    UserDefaultsStorageKey(std::shared_ptr<const Lookup<V>> lookup, std::string key,
                           std::shared_ptr<defaults::UserDefaults> store)
        : lookup_(std::move(lookup)), key_(std::move(key)), store_(std::move(store)) {}

    const Lookup<V>& lookup() const { return *lookup_; }
    const std::string& key() const { return key_; }
    const std::shared_ptr<defaults::UserDefaults>& store() const { return store_; }

    std::optional<V> load(const std::optional<V>& initialValue) const override {
        return lookup_->load(*store_, key_, initialValue);
    }

    void save(const V& value) const override {
        detail::StorageKeySaveScope saving;
        lookup_->save(value, *store_, key_);
    }

    // A report is a load made after the store told of a change.
    bool reportsAreLoads() const override { return true; }

    shared_state::SharedSubscription subscribe(const std::optional<V>& initialValue, DidChange didChange) const override {
        auto observer = std::make_shared<const Observer>(
            [initialValue, didChange = std::move(didChange)](std::optional<V> value) {
                didChange(value ? std::move(value) : initialValue);
            });
        // The store holds this callback: it keeps the store only weakly, so the two do not keep each other.
        auto observation = std::make_shared<defaults::Observation>(store_->observe(
            key_, [observer, lookup = lookup_, store = std::weak_ptr<defaults::UserDefaults>(store_), key = key_,
                   initialValue](const std::optional<plist::Value>&) {
                observer->observeValue([&]() -> std::optional<V> {
                    const std::shared_ptr<defaults::UserDefaults> current = store.lock();
                    return current ? lookup->load(*current, key, initialValue) : std::nullopt;
                });
            }));
        return shared_state::SharedSubscription([observation] { observation->cancel(); });
    }

    friend bool operator==(const UserDefaultsStorageKey& a, const UserDefaultsStorageKey& b) {
        return a.key_ == b.key_ && a.store_ == b.store_;
    }

    void hash(Hasher& hasher) const {
        hasher.combine(key_);
        hasher.combine(static_cast<const void*>(store_.get()));
    }

    // The factories: a key for a case of the key enumerations (stored under its stored string) or for a key
    // string, on the `userDefaults` store in force now, with the lookup of the value type's row. A form the
    // rows do not have does not compile: no dates under debug or outside keys, key strings only for coded
    // and raw values (String raw values through userDefaultsKey).
    static UserDefaultsStorageKey userDefaults(VXUserDefaults::Key key)
        requires(detail::storageRow<V>() != detail::StorageRow::none)
    {
        return make(std::string(VXUserDefaults::storedString(key)));
    }
    static UserDefaultsStorageKey userDefaults(VXUserDefaults::DebugKey key)
        requires detail::storableUnderEveryKeyKind<V>
    {
        return make(std::string(VXUserDefaults::storedString(key)));
    }
    static UserDefaultsStorageKey userDefaults(VXUserDefaults::OutsideKey key)
        requires detail::storableUnderEveryKeyKind<V>
    {
        return make(std::string(VXUserDefaults::storedString(key)));
    }
    static UserDefaultsStorageKey userDefaults(std::string key)
        requires detail::storableUnderKeyString<V>
    {
        return make(std::move(key));
    }
    static UserDefaultsStorageKey userDefaultsKey(std::string key)
        requires(detail::storageRow<V>() == detail::StorageRow::rawString)
    {
        return make(std::move(key));
    }

private:
    static UserDefaultsStorageKey make(std::string key) {
        return UserDefaultsStorageKey(std::make_shared<const LookupFor<V>>(), std::move(key), ::vx::userDefaults());
    }

    std::shared_ptr<const Lookup<V>> lookup_;
    std::string key_;
    std::shared_ptr<defaults::UserDefaults> store_;
};

}  // namespace vx

template <class V>
struct std::hash<vx::UserDefaultsStorageKey<V>> {
    std::size_t operator()(const vx::UserDefaultsStorageKey<V>& key) const noexcept { return vx::hashOf(key); }
};
