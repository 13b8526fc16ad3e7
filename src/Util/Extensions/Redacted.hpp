#pragma once

#include <concepts>
#include <set>
#include <string>
#include <string_view>

namespace vx {

// A value that names the properties (its reflection's child labels) printers
// must hide, through a read-only `redacting()`.
template <class T>
concept Redacted = requires(const T& value) {
    { value.redacting() } -> std::convertible_to<std::set<std::string>>;
};

// The label of the property that holds the names; printers leave it out.
inline constexpr std::string_view redactingLabel = "redacting";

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
