#pragma once

#include <concepts>
#include <set>
#include <string>
#include <string_view>

#include "reflection/PrintingHooks.hpp"

namespace vx {

// What a printer does with one child of a value.
enum class ChildPrinting {
    asUsual,
    redacted,  // printed as "[REDACTED]"
    omitted,
};

// The names to hide; none for a value that is not Redacted.
template <class T>
std::set<std::string> redactedNames(const T& value) {
    if constexpr (Redacted<T>) {
        return value.redacting();
    } else {
        return {};
    }
}

// The rule for a child of a Redacted value whose names to hide are `redacting`.
inline ChildPrinting childPrinting(const std::set<std::string>& redacting, std::string_view label) {
    if (label == redactingLabel) {
        return ChildPrinting::omitted;
    }
    return redacting.count(std::string(label)) != 0 ? ChildPrinting::redacted : ChildPrinting::asUsual;
}

template <class T>
ChildPrinting childPrinting(const T& value, std::string_view label) {
    if constexpr (Redacted<T>) {
        return childPrinting(std::set<std::string>(value.redacting()), label);
    } else {
        return ChildPrinting::asUsual;
    }
}

}  // namespace vx
