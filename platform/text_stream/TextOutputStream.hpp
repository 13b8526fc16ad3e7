#pragma once

#include <string_view>

namespace vx {

// Anything that takes text piece by piece: a log stream, a string being built, a file.
// Writers call write once per piece; a piece may be empty or a lone line break.
template <class S>
concept TextOutputStream = requires(S& stream, std::string_view text) { stream.write(text); };

}  // namespace vx
