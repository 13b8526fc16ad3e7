#pragma once

#include <optional>
#include <string_view>

#include "PasteboardInteraction/Pasteboard.hpp"
#include "PasteboardInteraction/PasteboardRegularExpressionFilter.hpp"

namespace vx {

// Passes a text that is one e-mail address. Any letter case.
class Pasteboard::MailFilter final : public PasteboardRegularExpressionFilter {
public:
    static constexpr std::string_view pattern = R"([A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,64})";

    MailFilter();

protected:
    std::optional<bool> verdictWithoutFullMatch(std::string_view trimmed) const override;
};

}  // namespace vx
