#pragma once

#include <concepts>
#include <cstddef>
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

// How the dumper shows any plain text: never its content, only its length in
// user-perceived characters, e.g. "[REDACTED]: String of length 5".
std::string redactedTextDescription(std::string_view utf8);
std::string redactedTextDescription(std::u16string_view utf16);

template <>
struct CustomDumpTraits<std::string> {
    static std::string customDumpDescription(const std::string& text) { return redactedTextDescription(text); }
};
template <>
struct CustomDumpTraits<std::string_view> {
    static std::string customDumpDescription(std::string_view text) { return redactedTextDescription(text); }
};
template <>
struct CustomDumpTraits<const char*> {
    static std::string customDumpDescription(const char* text) {
        return redactedTextDescription(text == nullptr ? std::string_view() : std::string_view(text));
    }
};
template <>
struct CustomDumpTraits<char*> {
    static std::string customDumpDescription(const char* text) {
        return CustomDumpTraits<const char*>::customDumpDescription(text);
    }
};
template <std::size_t N>
struct CustomDumpTraits<char[N]> {
    static std::string customDumpDescription(const char (&text)[N]) {
        return redactedTextDescription(std::string_view(text, std::char_traits<char>::length(text)));
    }
};
template <>
struct CustomDumpTraits<std::u16string> {
    static std::string customDumpDescription(const std::u16string& text) { return redactedTextDescription(text); }
};
template <>
struct CustomDumpTraits<std::u16string_view> {
    static std::string customDumpDescription(std::u16string_view text) { return redactedTextDescription(text); }
};

}  // namespace vx
