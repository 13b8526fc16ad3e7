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

template <class T>
ChildPrinting childPrinting(const T& value, std::string_view label) {
    if constexpr (Redacted<T>) {
        if (label == redactingLabel) {
            return ChildPrinting::omitted;
        }
        std::set<std::string> names = value.redacting();
        return names.count(std::string(label)) != 0 ? ChildPrinting::redacted : ChildPrinting::asUsual;
    } else {
        return ChildPrinting::asUsual;
    }
}

}  // namespace vx
