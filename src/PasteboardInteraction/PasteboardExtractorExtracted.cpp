#include "PasteboardInteraction/PasteboardExtractorExtracted.hpp"

#include <utility>

namespace vx::PasteboardExtractor {

Extracted Extracted::success(Item item) {
    return Extracted(Payload(std::in_place_index<0>, std::move(item)));
}

Extracted Extracted::filtered(Item item) {
    return Extracted(Payload(std::in_place_index<1>, std::move(item)));
}

Extracted Extracted::notAString(PasteboardChangeCount count) {
    return Extracted(Payload(std::in_place_index<2>, count));
}

Extracted Extracted::noFrontMostApplication(PasteboardChangeCount count) {
    return Extracted(Payload(std::in_place_index<3>, count));
}

Extracted Extracted::emptyPasteboardTypes(PasteboardChangeCount count) {
    return Extracted(Payload(std::in_place_index<4>, count));
}

Extracted Extracted::itemLost(PasteboardChangeCount count) {
    return Extracted(Payload(std::in_place_index<5>, count));
}

const Item* Extracted::item() const noexcept {
    switch (tag()) {
        case Case::success:
            return &std::get<0>(payload_);
        case Case::filtered:
            return &std::get<1>(payload_);
        default:
            return nullptr;
    }
}

std::optional<PasteboardChangeCount> Extracted::changeCount() const noexcept {
    switch (tag()) {
        case Case::notAString:
            return std::get<2>(payload_);
        case Case::noFrontMostApplication:
            return std::get<3>(payload_);
        case Case::emptyPasteboardTypes:
            return std::get<4>(payload_);
        case Case::itemLost:
            return std::get<5>(payload_);
        default:
            return std::nullopt;
    }
}

std::optional<PasteboardItem> Extracted::recognizedItem() const& {
    if (tag() != Case::success) {
        return std::nullopt;
    }
    return PasteboardItem(std::get<0>(payload_));
}

std::optional<PasteboardItem> Extracted::recognizedItem() && {
    if (tag() != Case::success) {
        return std::nullopt;
    }
    return PasteboardItem(std::move(std::get<0>(payload_)));
}

}  // namespace vx::PasteboardExtractor
