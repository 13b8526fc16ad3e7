/*
 * Holds a raw value in a two-way variant: either as a decoded case of T, or as the raw value
 * itself when T's fromRawValue rejects it. The raw-value constructor classifies its input. The
 * known and unknown factories store directly without classifying, so unknown(raw) can hold a raw
 * value that does name a case. Equality and hashing both go through rawValue(), so both storages
 * agree whenever their raw values match.
 */
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "Util/Extensions/Hasher.hpp"
#include "Util/Extensions/RawRepresentable.hpp"

namespace vx {

// A raw value that may or may not name a known case of T. Building one never
// fails, so values from newer peers survive a round trip.
template <RawRepresentable T>
class Unknown {
public:
    using RawValue = RawValueOf<T>;

    // For example, with an enum listing cases 0 and 1, a raw 7 is kept as unknown, while a raw 1
    // becomes the known case.
    explicit Unknown(RawValue raw) : storage_(classify(std::move(raw))) {}

    static Unknown known(T value) { return Unknown(std::in_place_index<0>, std::move(value)); }
    static Unknown unknown(RawValue raw) { return Unknown(std::in_place_index<1>, std::move(raw)); }

    bool isKnown() const { return storage_.index() == 0; }

    std::optional<T> known() const { return isKnown() ? std::optional<T>(std::get<0>(storage_)) : std::nullopt; }

    RawValue rawValue() const { return isKnown() ? vx::rawValue(std::get<0>(storage_)) : std::get<1>(storage_); }

    // Exactly one handler runs, and its result is converted to the common type of both handlers'
    // results.
    template <class FK, class FU>
    auto fold(FK&& onKnown, FU&& onUnknown) const
        -> std::common_type_t<std::invoke_result_t<FK, const T&>, std::invoke_result_t<FU, const RawValue&>> {
        if (isKnown()) {
            return std::invoke(std::forward<FK>(onKnown), std::get<0>(storage_));
        }
        return std::invoke(std::forward<FU>(onUnknown), std::get<1>(storage_));
    }

    // By raw value only: known(x) equals unknown(raw value of x).
    void hash(Hasher& hasher) const { hasher.combine(rawValue()); }

    friend bool operator==(const Unknown& lhs, const Unknown& rhs) { return lhs.rawValue() == rhs.rawValue(); }

private:
    template <std::size_t I, class V>
    Unknown(std::in_place_index_t<I> index, V&& value) : storage_(index, std::forward<V>(value)) {}

    // Copies raw into the lookup and moves it into storage only after the lookup has rejected it.
    static std::variant<T, RawValue> classify(RawValue raw) {
        if (std::optional<T> value = fromRawValue<T>(raw)) {
            return std::variant<T, RawValue>(std::in_place_index<0>, std::move(*value));
        }
        return std::variant<T, RawValue>(std::in_place_index<1>, std::move(raw));
    }

    std::variant<T, RawValue> storage_;
};

// Unknown is itself raw-representable, and always constructible.
template <class T>
struct RawValueTraits<Unknown<T>> {
    using RawValue = typename Unknown<T>::RawValue;
    static RawValue rawValue(const Unknown<T>& value) { return value.rawValue(); }
    // Never returns nullopt: a raw value that T rejects becomes the unknown alternative instead.
    static std::optional<Unknown<T>> fromRawValue(const RawValue& raw) { return Unknown<T>(raw); }
};

}  // namespace vx

template <class T>
    requires vx::Hashable<typename vx::Unknown<T>::RawValue>
struct std::hash<vx::Unknown<T>> {
    std::size_t operator()(const vx::Unknown<T>& value) const { return vx::hashOf(value); }
};
