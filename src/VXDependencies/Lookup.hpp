#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "Util/Extensions/RawRepresentable.hpp"
#include "VXDependencies/UserDefaults+Serializable.hpp"
#include "VXDependencies/UserDefaultsSerializable.hpp"
#include "data/Data.hpp"
#include "defaults/UserDefaults.hpp"
#include "plist/Coder.hpp"
#include "url/URL.hpp"

namespace vx {

// How a persistence key stores its value under one key of a store, and reads it back.
template <class V>
class Lookup {
public:
    using Value = V;

    virtual ~Lookup() = default;

    // The stored value, or `defaultValue`, or none; what a lookup gives for what is explained with it.
    virtual std::optional<V> load(defaults::UserDefaults& store, const std::string& key,
                                  const std::optional<V>& defaultValue) const = 0;
    virtual void save(const V& value, defaults::UserDefaults& store, const std::string& key) const = 0;
};

template <class L>
concept LookupType = std::derived_from<L, Lookup<typename L::Value>> && std::default_initializable<L>;

// The values the store holds as they are: Bool, Int, Double, String, URL (kept as its absolute string, read
// back as the suite reads every URL) and Data.
template <class V>
concept Castable = std::same_as<V, bool> || std::same_as<V, std::int64_t> || std::same_as<V, double> ||
                   std::same_as<V, std::string> || std::same_as<V, URL> || std::same_as<V, Data>;

// A load registers a present default first, every time; then the stored object, cast to the value's type,
// or the default when there is none or it is of another type.
template <Castable V>
class CastableLookup final : public Lookup<V> {
public:
    std::optional<V> load(defaults::UserDefaults& store, const std::string& key,
                          const std::optional<V>& defaultValue) const override {
        if (defaultValue) {
            registerSerializable(store, *defaultValue, key);
        }
        if (std::optional<V> value = serializableValue<V>(store, key)) {
            return value;
        }
        return defaultValue;
    }

    void save(const V& value, defaults::UserDefaults& store, const std::string& key) const override {
        setSerializable(store, value, key);
    }
};

// A value that may be absent: a load always answers (the base's value, possibly absent), and saving absent
// removes the key.
template <LookupType Base>
class OptionalLookup final : public Lookup<std::optional<typename Base::Value>> {
public:
    using Wrapped = typename Base::Value;

    std::optional<std::optional<Wrapped>> load(defaults::UserDefaults& store, const std::string& key,
                                               const std::optional<std::optional<Wrapped>>& defaultValue) const override {
        const std::optional<Wrapped> inner = defaultValue ? *defaultValue : std::nullopt;
        return std::optional<std::optional<Wrapped>>(std::in_place, base.load(store, key, inner));
    }

    void save(const std::optional<Wrapped>& value, defaults::UserDefaults& store, const std::string& key) const override {
        if (!value) {
            store.remove(key);
            return;
        }
        base.save(*value, store, key);
    }

    Base base;
};

// A value stored as its raw value; a raw value that names no case loads as the default.
template <RawRepresentable V, LookupType Base>
    requires std::same_as<RawValueOf<V>, typename Base::Value>
class RawRepresentableLookup final : public Lookup<V> {
public:
    std::optional<V> load(defaults::UserDefaults& store, const std::string& key,
                          const std::optional<V>& defaultValue) const override {
        const std::optional<RawValueOf<V>> rawDefault =
            defaultValue ? std::optional<RawValueOf<V>>(rawValue(*defaultValue)) : std::nullopt;
        if (std::optional<RawValueOf<V>> raw = base.load(store, key, rawDefault)) {
            if (std::optional<V> value = fromRawValue<V>(*raw)) {
                return value;
            }
        }
        return defaultValue;
    }

    void save(const V& value, defaults::UserDefaults& store, const std::string& key) const override {
        base.save(rawValue(value), store, key);
    }

    Base base;
};

namespace detail {

template <class V>
inline constexpr bool isOptional = false;
template <class W>
inline constexpr bool isOptional<std::optional<W>> = true;

// A value stored as property-list data, in the form `DataForm` gives it (storedValue → optional Data, none
// when encoding fails; fromStoredValue → none when the data does not decode). The default is registered in
// that form. A value that does not encode writes nothing; an absent optional removes the key.
template <class V, class DataForm, LookupType Base>
    requires std::same_as<typename Base::Value, Data>
class DataLookup : public Lookup<V> {
public:
    std::optional<V> load(defaults::UserDefaults& store, const std::string& key,
                          const std::optional<V>& defaultValue) const final {
        const std::optional<Data> encodedDefault = defaultValue ? DataForm::storedValue(*defaultValue) : std::nullopt;
        const std::optional<Data> data = base.load(store, key, encodedDefault);
        if (!data) {
            return std::nullopt;
        }
        return DataForm::fromStoredValue(data);
    }

    void save(const V& value, defaults::UserDefaults& store, const std::string& key) const final {
        if constexpr (isOptional<V>) {
            // The coder has no top-level form for an absent value; store nothing at all.
            if (!value) {
                store.remove(key);
                return;
            }
        }
        if (std::optional<Data> data = DataForm::storedValue(value)) {
            base.save(*data, store, key);
        }
    }

    Base base;
};

}  // namespace detail

// A date stored as the binary property list of {"date": the date}.
template <LookupType Base>
class DateLookup final
    : public detail::DataLookup<std::chrono::system_clock::time_point,
                                UserDefaultsSerializableTraits<std::chrono::system_clock::time_point>, Base> {};

// A value stored as the binary property list of its coded form; data that does not decode loads as none.
template <plist::Codable V, LookupType Base>
class CodableLookup final : public detail::DataLookup<V, StoredAsCodedValue<V>, Base> {};

}  // namespace vx
