/*
 * Declares the length-only description of plain text. It routes the narrow and UTF-16 string types
 * to that description through CustomDumpTraits specialisations, so the dumper prints their length
 * in place of their contents.
 */
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "reflection/PrintingHooks.hpp"

namespace vx {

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
        // A null pointer is treated as empty text, so it is described with length 0 rather than
        // being dereferenced.
        return redactedTextDescription(text == nullptr ? std::string_view() : std::string_view(text));
    }
};
template <>
struct CustomDumpTraits<char*> {
    // Delegates to the const char* form so that mutable buffers get the same null handling.
    static std::string customDumpDescription(const char* text) {
        return CustomDumpTraits<const char*>::customDumpDescription(text);
    }
};
template <std::size_t N>
struct CustomDumpTraits<char[N]> {
    static std::string customDumpDescription(const char (&text)[N]) {
        // The length is taken up to the first NUL, not N. A string literal's terminating zero is
        // not counted, and neither is unused space in a larger array.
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
