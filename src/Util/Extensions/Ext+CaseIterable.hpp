#pragma once

#include <algorithm>
#include <concepts>
#include <optional>
#include <vector>

#include "Util/Extensions/CaseIterable.hpp"
#include "Util/Extensions/RawRepresentable.hpp"

namespace vx {

template <class T>
concept RawValueOrdered = CaseIterable<T> && RawRepresentable<T> && std::totally_ordered<RawValueOf<T>>;

// Orders values by raw value, whatever the declaration order of the cases.
template <RawValueOrdered T>
bool rawValueLess(const T& lhs, const T& rhs) {
    return rawValue(lhs) < rawValue(rhs);
}

struct RawValueLess {
    template <RawValueOrdered T>
    bool operator()(const T& lhs, const T& rhs) const {
        return rawValueLess(lhs, rhs);
    }
};

// The case after `value` in ascending raw-value order; after the last case, the first.
template <RawValueOrdered T>
T nextCase(const T& value) {
    std::vector<T> cases = allCases<T>();
    std::stable_sort(cases.begin(), cases.end(), RawValueLess{});
    const auto raw = rawValue(value);
    auto found = std::find_if(cases.begin(), cases.end(), [&](const T& c) { return rawValue(c) == raw; });
    if (found == cases.end()) {
        // Not a listed case: there is no order to step through.
        return value;
    }
    ++found;
    return found == cases.end() ? cases.front() : *found;
}

// Nothing for an absent raw value or one that names no case.
template <RawRepresentable T>
std::optional<T> fromOptionalRawValue(const std::optional<RawValueOf<T>>& raw) {
    if (!raw) {
        return std::nullopt;
    }
    return fromRawValue<T>(*raw);
}

}  // namespace vx
