#include "PasteboardInteraction/NSPasteBoardDotOrgFilter.hpp"

namespace vx {

std::optional<Pasteboard::NSPasteBoardDotOrgFilter::Constants::IgnorePasteBoardTypes>
Pasteboard::NSPasteBoardDotOrgFilter::Constants::ignorePasteBoardType(std::string_view rawValue) noexcept {
    for (IgnorePasteBoardTypes type : allIgnorePasteBoardTypes) {
        if (Constants::rawValue(type) == rawValue) {
            return type;
        }
    }
    return std::nullopt;
}

bool Pasteboard::NSPasteBoardDotOrgFilter::passes(const PasteboardExtractor::Item& item) const {
    // Without the items nothing can be ruled out, so the copy is not offered.
    if (!item.pasteboardItems) {
        return false;
    }
    for (const auto& pasteboardItem : *item.pasteboardItems) {
        if (!pasteboardItem) {
            continue;
        }
        for (const auto& type : pasteboardItem->types()) {
            if (Constants::ignorePasteBoardType(type)) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace vx
