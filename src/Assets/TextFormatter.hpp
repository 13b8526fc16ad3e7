#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vx {

// Formats a catalogue text: "%%" gives "%", "%@" the next argument in order, "%n$@" (n from 1 to 9) argument
// n. None when the text does not fit the arguments: any other '%' sequence (a lone '%' too), plain and
// positional placeholders together, or a placeholder for an argument the call does not have. Fewer
// placeholders than arguments fit. Nothing beyond `arguments` is ever read.
std::optional<std::string> formatText(std::string_view text, std::span<const std::string> arguments);

}  // namespace vx
