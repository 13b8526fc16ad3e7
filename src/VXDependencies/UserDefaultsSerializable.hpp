#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Util/Extensions/RawRepresentable.hpp"
#include "Util/Extensions/URL+Coding.hpp"
#include "VXDependencies/CodableTransformer.hpp"
#include "data/Data.hpp"
#include "plist/Coder.hpp"
#include "plist/PropertyListDecoder.hpp"
#include "plist/PropertyListEncoder.hpp"
#include "plist/Value.hpp"
#include "url/URL.hpp"

namespace vx {

// How a stored value sits in the store. Specialised for every type a StoredValue may be:
//   static std::optional<S> cast(const plist::Value&);         none when the object is of another type
//   static std::optional<plist::Value> bridge(const S&);       none when there is nothing to store
template <class S>
struct PropertyListForm;

namespace detail {

// Numbers follow the coder: a number goes into a type that holds it exactly, and a bool is no number.
template <class N>
struct NumberForm {
    static std::optional<N> cast(const plist::Value& object) {
        if (object.kind() != plist::Kind::integer && object.kind() != plist::Kind::real) {
            return std::nullopt;
        }
        try {
            return plist::decodeValue<N>(object);
        } catch (const plist::DecodingError&) {
            return std::nullopt;
        }
    }
    static std::optional<plist::Value> bridge(N value) { return plist::Value(value); }
};

}  // namespace detail

template <>
struct PropertyListForm<bool> {
    static std::optional<bool> cast(const plist::Value& object) {
        const bool* value = object.ifBool();
        return value != nullptr ? std::optional<bool>(*value) : std::nullopt;
    }
    static std::optional<plist::Value> bridge(bool value) { return plist::Value(value); }
};

template <>
struct PropertyListForm<std::int64_t> : detail::NumberForm<std::int64_t> {};
template <>
struct PropertyListForm<std::uint64_t> : detail::NumberForm<std::uint64_t> {};
template <>
struct PropertyListForm<float> : detail::NumberForm<float> {};
template <>
struct PropertyListForm<double> : detail::NumberForm<double> {};

template <>
struct PropertyListForm<std::string> {
    static std::optional<std::string> cast(const plist::Value& object) {
        const std::string* value = object.ifString();
        return value != nullptr ? std::optional<std::string>(*value) : std::nullopt;
    }
    static std::optional<plist::Value> bridge(const std::string& value) { return plist::Value(value); }
};

template <>
struct PropertyListForm<Data> {
    static std::optional<Data> cast(const plist::Value& object) {
        const Data* value = object.ifData();
        return value != nullptr ? std::optional<Data>(*value) : std::nullopt;
    }
    static std::optional<plist::Value> bridge(const Data& value) { return plist::Value(value); }
};

// Data that may be missing: the stored form of dates and coded values. Nothing is stored for none.
template <>
struct PropertyListForm<std::optional<Data>> {
    static std::optional<std::optional<Data>> cast(const plist::Value& object) {
        const Data* value = object.ifData();
        return value != nullptr ? std::optional<std::optional<Data>>(std::optional<Data>(*value)) : std::nullopt;
    }
    static std::optional<plist::Value> bridge(const std::optional<Data>& value) {
        return value ? std::optional<plist::Value>(plist::Value(*value)) : std::nullopt;
    }
};

// A URL is kept as its absolute string wherever it sits, so every reader sees one form.
template <>
struct PropertyListForm<URL> {
    static std::optional<URL> cast(const plist::Value& object) {
        const std::string* text = object.ifString();
        return text != nullptr ? absoluteURL(*text) : std::nullopt;
    }
    static std::optional<plist::Value> bridge(const URL& value) { return plist::Value(value.absoluteString()); }
};

// An array casts only when every element does. An element with nothing to store leaves the whole array
// with nothing to store, rather than storing a shorter one.
template <class S>
struct PropertyListForm<std::vector<S>> {
    static std::optional<std::vector<S>> cast(const plist::Value& object) {
        const plist::Array* array = object.ifArray();
        if (array == nullptr) {
            return std::nullopt;
        }
        std::vector<S> values;
        values.reserve(array->size());
        for (const plist::Value& element : *array) {
            std::optional<S> value = PropertyListForm<S>::cast(element);
            if (!value) {
                return std::nullopt;
            }
            values.push_back(std::move(*value));
        }
        return values;
    }
    static std::optional<plist::Value> bridge(const std::vector<S>& values) {
        plist::Array array;
        array.reserve(values.size());
        for (const S& value : values) {
            std::optional<plist::Value> element = PropertyListForm<S>::bridge(value);
            if (!element) {
                return std::nullopt;
            }
            array.push_back(std::move(*element));
        }
        return plist::Value(std::move(array));
    }
};

// A dictionary casts only when every value does; the same rule as arrays.
template <class S>
struct PropertyListForm<std::map<std::string, S>> {
    static std::optional<std::map<std::string, S>> cast(const plist::Value& object) {
        const plist::Dictionary* dictionary = object.ifDictionary();
        if (dictionary == nullptr) {
            return std::nullopt;
        }
        std::map<std::string, S> values;
        for (const auto& [key, element] : *dictionary) {
            std::optional<S> value = PropertyListForm<S>::cast(element);
            if (!value) {
                return std::nullopt;
            }
            values.emplace(key, std::move(*value));
        }
        return values;
    }
    static std::optional<plist::Value> bridge(const std::map<std::string, S>& values) {
        plist::Dictionary dictionary;
        dictionary.reserve(values.size());
        for (const auto& [key, value] : values) {
            std::optional<plist::Value> element = PropertyListForm<S>::bridge(value);
            if (!element) {
                return std::nullopt;
            }
            dictionary.set(key, std::move(*element));
        }
        return plist::Value(std::move(dictionary));
    }
};

// A value that can be kept in a user-defaults suite. Specialise with
//   using StoredValue = ...;                                   a type PropertyListForm knows
//   static StoredValue storedValue(const T&);
//   static std::optional<T> fromStoredValue(const StoredValue&);   none when it does not convert
// or inherit one of the ready forms below: StoredAsRawValue<T> or StoredAsCodedValue<T>.
template <class T>
struct UserDefaultsSerializableTraits;

template <class T>
concept UserDefaultsSerializable = requires(const T& value, const plist::Value& object) {
    typename UserDefaultsSerializableTraits<T>::StoredValue;
    { UserDefaultsSerializableTraits<T>::storedValue(value) }
        -> std::same_as<typename UserDefaultsSerializableTraits<T>::StoredValue>;
    { UserDefaultsSerializableTraits<T>::fromStoredValue(UserDefaultsSerializableTraits<T>::storedValue(value)) }
        -> std::same_as<std::optional<T>>;
    { PropertyListForm<typename UserDefaultsSerializableTraits<T>::StoredValue>::cast(object) }
        -> std::same_as<std::optional<typename UserDefaultsSerializableTraits<T>::StoredValue>>;
};

template <UserDefaultsSerializable T>
using StoredValueOf = typename UserDefaultsSerializableTraits<T>::StoredValue;

template <UserDefaultsSerializable T>
StoredValueOf<T> storedValue(const T& value) {
    return UserDefaultsSerializableTraits<T>::storedValue(value);
}

template <UserDefaultsSerializable T>
std::optional<T> fromStoredValue(const StoredValueOf<T>& stored) {
    return UserDefaultsSerializableTraits<T>::fromStoredValue(stored);
}

// What the store keeps for the value; none when its stored form is absent (an encoding that failed).
template <UserDefaultsSerializable T>
std::optional<plist::Value> storedObject(const T& value) {
    return PropertyListForm<StoredValueOf<T>>::bridge(storedValue(value));
}

// The value an object of the store holds: cast to the stored type, then converted. None when either fails.
template <UserDefaultsSerializable T>
std::optional<T> fromStoredObject(const plist::Value& object) {
    std::optional<StoredValueOf<T>> stored = PropertyListForm<StoredValueOf<T>>::cast(object);
    if (!stored) {
        return std::nullopt;
    }
    return fromStoredValue<T>(*stored);
}

template <UserDefaultsSerializable T>
std::optional<T> fromStoredObject(const std::optional<plist::Value>& object) {
    return object ? fromStoredObject<T>(*object) : std::nullopt;
}

namespace detail {

// The types stored as themselves.
template <class T>
struct StoredAsItself {
    using StoredValue = T;
    static T storedValue(const T& value) { return value; }
    static std::optional<T> fromStoredValue(const T& stored) { return stored; }
};

}  // namespace detail

template <>
struct UserDefaultsSerializableTraits<bool> : detail::StoredAsItself<bool> {};
template <>
struct UserDefaultsSerializableTraits<std::int64_t> : detail::StoredAsItself<std::int64_t> {};
template <>
struct UserDefaultsSerializableTraits<std::uint64_t> : detail::StoredAsItself<std::uint64_t> {};
template <>
struct UserDefaultsSerializableTraits<float> : detail::StoredAsItself<float> {};
template <>
struct UserDefaultsSerializableTraits<double> : detail::StoredAsItself<double> {};
template <>
struct UserDefaultsSerializableTraits<std::string> : detail::StoredAsItself<std::string> {};
template <>
struct UserDefaultsSerializableTraits<Data> : detail::StoredAsItself<Data> {};
template <>
struct UserDefaultsSerializableTraits<URL> : detail::StoredAsItself<URL> {};

namespace detail {

// Arrays and sets, kept as an array of their elements in their order. Elements that do not convert are
// dropped; the others keep their order.
template <class Container>
struct StoredAsArray {
    using Element = typename Container::value_type;
    using StoredValue = std::vector<StoredValueOf<Element>>;

    static StoredValue storedValue(const Container& values) {
        StoredValue stored;
        stored.reserve(values.size());
        for (const Element& value : values) {
            stored.push_back(vx::storedValue(value));
        }
        return stored;
    }
    static std::optional<Container> fromStoredValue(const StoredValue& stored) {
        Container values;
        for (const auto& element : stored) {
            if (std::optional<Element> value = vx::fromStoredValue<Element>(element)) {
                values.insert(values.end(), std::move(*value));
            }
        }
        return values;
    }
};

}  // namespace detail

template <UserDefaultsSerializable E>
struct UserDefaultsSerializableTraits<std::vector<E>> : detail::StoredAsArray<std::vector<E>> {};
template <UserDefaultsSerializable E>
struct UserDefaultsSerializableTraits<std::set<E>> : detail::StoredAsArray<std::set<E>> {};

// Entries whose value does not convert are dropped.
template <UserDefaultsSerializable V>
struct UserDefaultsSerializableTraits<std::map<std::string, V>> {
    using StoredValue = std::map<std::string, StoredValueOf<V>>;
    static StoredValue storedValue(const std::map<std::string, V>& values) {
        StoredValue stored;
        for (const auto& [key, value] : values) {
            stored.emplace(key, vx::storedValue(value));
        }
        return stored;
    }
    static std::optional<std::map<std::string, V>> fromStoredValue(const StoredValue& stored) {
        std::map<std::string, V> values;
        for (const auto& [key, element] : stored) {
            if (std::optional<V> value = vx::fromStoredValue<V>(element)) {
                values.emplace(key, std::move(*value));
            }
        }
        return values;
    }
};

// A type stored as its raw value: inherit it to conform, e.g.
//   template <> struct vx::UserDefaultsSerializableTraits<LogLevel> : vx::StoredAsRawValue<LogLevel> {};
// A raw value that does not convert, or names no case, gives none.
template <RawRepresentable T>
    requires UserDefaultsSerializable<RawValueOf<T>>
struct StoredAsRawValue {
    using StoredValue = StoredValueOf<RawValueOf<T>>;
    static StoredValue storedValue(const T& value) { return vx::storedValue(vx::rawValue(value)); }
    static std::optional<T> fromStoredValue(const StoredValue& stored) {
        std::optional<RawValueOf<T>> raw = vx::fromStoredValue<RawValueOf<T>>(stored);
        if (!raw) {
            return std::nullopt;
        }
        return vx::fromRawValue<T>(*raw);
    }
};

// A type stored as the binary property list of its coded form: inherit it to conform. Encoding errors give
// no stored value, data that does not decode gives none; neither is reported.
template <plist::Codable T>
struct StoredAsCodedValue {
    using StoredValue = std::optional<Data>;
    static StoredValue storedValue(const T& value) {
        StoredValue stored;
        CodableTransformer::encode(value, [&stored](Data data) { stored = std::move(data); });
        return stored;
    }
    static std::optional<T> fromStoredValue(const StoredValue& stored) {
        return stored ? CodableTransformer::decode<T>(*stored) : std::nullopt;
    }
};

// A date is kept as the binary property list of {"date": the date}; data without that key gives none.
template <>
struct UserDefaultsSerializableTraits<std::chrono::system_clock::time_point> {
    using Date = std::chrono::system_clock::time_point;
    using Coded = StoredAsCodedValue<std::map<std::string, Date>>;
    using StoredValue = Coded::StoredValue;

    static StoredValue storedValue(const Date& date) { return Coded::storedValue({{"date", date}}); }
    static std::optional<Date> fromStoredValue(const StoredValue& stored) {
        const std::optional<std::map<std::string, Date>> dictionary = Coded::fromStoredValue(stored);
        if (!dictionary) {
            return std::nullopt;
        }
        const auto found = dictionary->find("date");
        return found != dictionary->end() ? std::optional<Date>(found->second) : std::nullopt;
    }
};

}  // namespace vx
