#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vx::logging {

// How text from outside (log messages, metadata, names, paths) is shown on a terminal or written to a
// sink read line by line, so that it can neither forge a line of its own nor act on the terminal:
// line breaks and tabs as \n, \r and \t; other C0 controls, DEL and bytes that begin no UTF-8 character
// as \xHH; C1 controls, the bidirectional marks, embeddings, overrides and isolates (U+061C, U+200E,
// U+200F, U+202A to U+202E, U+2066 to U+2069) and the line and paragraph separators (U+2028, U+2029) as
// \uHHHH. Every other character is kept as it is. This is the one escaping of every such path.
//
// `keepLineBreaks`: "\n" stays a line break, for output made of several lines on purpose (a value dump);
// each of its lines is escaped as above.
std::string displayText(std::string_view text, bool keepLineBreaks = false);

// The code point of the well-formed UTF-8 character at the front of `text` and its length in bytes;
// none for a byte that begins no such character (or for empty text).
std::optional<std::pair<char32_t, std::size_t>> frontCharacter(std::string_view text) noexcept;

}  // namespace vx::logging
