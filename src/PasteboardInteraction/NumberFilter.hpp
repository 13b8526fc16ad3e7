#pragma once

#include <optional>
#include <string_view>

#include "PasteboardInteraction/Pasteboard.hpp"
#include "PasteboardInteraction/PasteboardRegularExpressionFilter.hpp"

namespace vx {

// Passes a text of decimal digits only (any script's, as ICU's \d).
class Pasteboard::NumberFilter final : public PasteboardRegularExpressionFilter {
public:
    static constexpr std::string_view pattern = R"(\d+)";

    NumberFilter();

protected:
    std::optional<bool> verdictWithoutFullMatch(std::string_view trimmed) const override;
};

}  // namespace vx
