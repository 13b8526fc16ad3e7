#pragma once

#include <algorithm>
#include <concepts>
#include <optional>
#include <type_traits>

#include "Util/Extensions/CaseIterable.hpp"

namespace vx {

// A type with a raw value. Specialise with
//   using RawValue = ...;
//   static RawValue rawValue(const T&);
//   static std::optional<T> fromRawValue(const RawValue&);
// An enumeration whose cases are listed through CaseIterableTraits gets its
// underlying value as raw value without further work.
template <class T>
struct RawValueTraits {};

template <class T>
    requires std::is_enum_v<T> && CaseIterable<T>
struct RawValueTraits<T> {
    using RawValue = std::underlying_type_t<T>;

    static RawValue rawValue(const T& value) { return static_cast<RawValue>(value); }

    // Only the listed cases: a raw value between them names no case.
    static std::optional<T> fromRawValue(const RawValue& raw) {
        for (const T& candidate : allCases<T>()) {
            if (static_cast<RawValue>(candidate) == raw) {
                return candidate;
            }
        }
        return std::nullopt;
    }
};

template <class T>
concept RawRepresentable = requires(const T& value, const typename RawValueTraits<T>::RawValue& raw) {
    { RawValueTraits<T>::rawValue(value) } -> std::convertible_to<typename RawValueTraits<T>::RawValue>;
    { RawValueTraits<T>::fromRawValue(raw) } -> std::same_as<std::optional<T>>;
};

template <RawRepresentable T>
using RawValueOf = typename RawValueTraits<T>::RawValue;

template <RawRepresentable T>
RawValueOf<T> rawValue(const T& value) {
    return RawValueTraits<T>::rawValue(value);
}

template <RawRepresentable T>
std::optional<T> fromRawValue(const RawValueOf<T>& raw) {
    return RawValueTraits<T>::fromRawValue(raw);
}

}  // namespace vx
