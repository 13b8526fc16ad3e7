#pragma once

#include <optional>
#include <string_view>

#include "PasteboardInteraction/Pasteboard.hpp"
#include "PasteboardInteraction/PasteboardRegularExpressionFilter.hpp"

namespace vx {

// Passes a text that is one link: a scheme of three to ten letters, "://" and no blanks, or
// "file:/", a word character and the rest of the line. Any letter case.
class Pasteboard::URLFilter final : public PasteboardRegularExpressionFilter {
public:
    static constexpr std::string_view pattern = R"([a-z]{3,10}://[^\s]*|file:/\w.*)";

    URLFilter();

protected:
    std::optional<bool> verdictWithoutFullMatch(std::string_view trimmed) const override;
};

}  // namespace vx
