/*
 * Turns integers into locale-independent decimal text with std::to_chars.
 */
#include "Assets/FormatArgument.hpp"

#include <charconv>

namespace vx {

namespace {

template <class I>
std::string decimal(I value) {
    // 24 characters is more than the 20 needed for any long long with its sign or for any unsigned
    // long long.
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

}  // namespace

std::string FormatArgument::digits(long long value) { return decimal(value); }
std::string FormatArgument::digits(unsigned long long value) { return decimal(value); }

}  // namespace vx
