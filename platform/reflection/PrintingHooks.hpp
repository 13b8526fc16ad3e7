#pragma once

#include <concepts>
#include <set>
#include <string>
#include <string_view>

namespace vx {

// What printers show instead of a hidden value.
inline constexpr std::string_view redactedText = "[REDACTED]";

// Hooks through which value printers and loggers ask a value how it wants to be
// shown. A printer checks them in this order: the dump description, then the
// leaf reflection, then its own reflection of the value.

// The value's plain text form.
template <class T>
concept CustomStringConvertible = requires(const T& value) {
    { value.description() } -> std::convertible_to<std::string>;
};

// The value's debug text form.
template <class T>
concept CustomDebugStringConvertible = requires(const T& value) {
    { value.debugDescription() } -> std::convertible_to<std::string>;
};

// The value dumper's own description of a value. A type gives one through a
// member customDumpDescription(), or, for types it cannot change, through a
// specialisation with `static std::string customDumpDescription(const T&)`.
template <class T>
struct CustomDumpTraits {};

template <class T>
concept CustomDumpStringConvertible =
    requires(const T& value) {
        { value.customDumpDescription() } -> std::convertible_to<std::string>;
    } || requires(const T& value) {
        { CustomDumpTraits<T>::customDumpDescription(value) } -> std::convertible_to<std::string>;
    };

template <CustomDumpStringConvertible T>
std::string customDumpDescription(const T& value) {
    if constexpr (requires { value.customDumpDescription(); }) {
        return std::string(value.customDumpDescription());
    } else {
        return std::string(CustomDumpTraits<T>::customDumpDescription(value));
    }
}

// A reflection that replaces the value by one text, with no children and no base.
struct LeafReflection {
    std::string text;
};

template <class T>
concept CustomLeafReflectable = requires(const T& value) {
    { value.customReflection() } -> std::same_as<LeafReflection>;
};

// A value that names the properties (its reflection's child labels) printers
// must hide, through a read-only `redacting()`.
template <class T>
concept Redacted = requires(const T& value) {
    { value.redacting() } -> std::convertible_to<std::set<std::string>>;
};

// The label of the property that holds the names; printers leave it out.
inline constexpr std::string_view redactingLabel = "redacting";

}  // namespace vx
