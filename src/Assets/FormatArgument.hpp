#pragma once

#include <concepts>
#include <string>
#include <string_view>
#include <type_traits>

namespace vx {

// The one customisation point for arguments of other types: specialise with
//     static std::string describe(const T& value);
// giving the value's text.
template <class T>
struct FormatArgumentText;

// One argument of a catalogue text, already turned into its text: texts are used unchanged, integers become
// their decimal digits (minus sign, no grouping, whatever the locale).
class FormatArgument {
public:
    FormatArgument(std::string text) : text_(std::move(text)) {}
    FormatArgument(std::string_view text) : text_(text) {}
    FormatArgument(const char* text) : text_(text) {}

    template <std::integral I>
        requires(!std::same_as<I, bool> && !std::same_as<I, char> && !std::same_as<I, char8_t> &&
                 !std::same_as<I, char16_t> && !std::same_as<I, char32_t> && !std::same_as<I, wchar_t>)
    FormatArgument(I value)
        : text_(std::is_signed_v<I> ? digits(static_cast<long long>(value))
                                    : digits(static_cast<unsigned long long>(value))) {}

    template <class T>
        requires requires(const T& value) {
            { FormatArgumentText<T>::describe(value) } -> std::convertible_to<std::string>;
        }
    FormatArgument(const T& value) : text_(FormatArgumentText<T>::describe(value)) {}

    const std::string& text() const& { return text_; }
    std::string&& text() && { return std::move(text_); }

private:
    static std::string digits(long long value);
    static std::string digits(unsigned long long value);

    std::string text_;
};

}  // namespace vx
