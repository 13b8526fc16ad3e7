#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vx {

// "true" or "false".
std::string stringFromBool(bool value);

// True for "true" in any mix of capitals (lower-cased in ICU's root locale) and for "1"; false for
// every other text, blanks around included.
bool boolFromText(std::string_view text);

// Upper case by ICU's full mapping in the root locale, never the process's: "ß" gives "SS".
std::string uppercased(std::string_view text);

// True when every code point is an ASCII letter; the empty text too.
bool containsOnlyLetters(std::string_view text);

// "abcd****@example.org" for "abcdefgh@example.org": the first 4 user-perceived characters of the
// first "@"-separated piece, "****@", then the second piece; empty pieces are dropped, and fewer
// than two pieces give none.
std::optional<std::string> maskedEmail(std::string_view text);

// `text` without White_Space code points (Unicode's white space and line breaks) at either end;
// ill-formed bytes count as text.
std::string_view trimmingWhitespaceAndNewlines(std::string_view text) noexcept;

std::optional<std::string> stringFromOptionalSubstring(std::optional<std::string_view> substring);

}  // namespace vx
