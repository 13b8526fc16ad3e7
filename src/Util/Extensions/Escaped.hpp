#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vx {

// A text made safe to embed literally in a regular-expression pattern: each
// special character gets one backslash in front.
struct Escaped {
    // The 21 characters escaped, backslash first so that added backslashes are
    // not escaped again.
    static const std::vector<std::string>& defaultSpecialChars();

    explicit Escaped(std::string_view text);

    std::vector<std::string> specialChars;
    std::string string;
};

std::string escaped(std::string_view text);

}  // namespace vx
