#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Assets/FormatArgument.hpp"

namespace vx {

// The one lookup of the text catalogue: the translation of `key` in `table` for the user's language, else
// `fallback`, formatted with `arguments`. A translation whose placeholders do not fit the arguments is not
// used: the fallback is formatted instead. Every argument is already a text, so no locale plays a part.
std::string localizedText(std::string_view table, std::string_view key, std::span<const std::string> arguments,
                          std::string_view fallback);

// The text of `key` in `language`, unformatted: from the folder <language>.lproj of the resource bundle, or,
// when there is none (or the code is not a valid language code), from the resource bundle itself in the
// user's language. Without an entry: `value`, else the key. `table` defaults to "Localizable".
std::string localized(std::string_view key, std::string_view language, std::optional<std::string_view> value = {},
                      std::optional<std::string_view> table = {});

namespace Strings {

// The shared formatting steps of the format functions, one per arity (and one for more arguments).
std::string format(FormatArgument first, std::string_view key, std::string_view fallback);
std::string format(FormatArgument first, FormatArgument second, std::string_view key, std::string_view fallback);
std::string format(FormatArgument first, FormatArgument second, FormatArgument third, std::string_view key,
                   std::string_view fallback);
std::string format(std::span<FormatArgument> arguments, std::string_view key, std::string_view fallback);

}  // namespace Strings

namespace assets {

// The one-time initialiser of a constant: its text in the user's language at this moment.
std::string constantText(std::string_view key, std::string_view fallback);

}  // namespace assets

}  // namespace vx
