#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vx {

// User-perceived characters (extended grapheme clusters), as ICU breaks them.
// Invalid UTF-8 counts as U+FFFD per bad sequence.
std::size_t graphemeCount(std::string_view utf8);
std::size_t graphemeCount(std::u16string_view utf16);

// The first `count` user-perceived characters of the text (all of it when shorter), as UTF-8.
std::string graphemePrefix(std::string_view utf8, std::size_t count);

}  // namespace vx
