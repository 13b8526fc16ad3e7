#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PasteboardInteraction/PasteboardExtractorItem.hpp"
#include "pasteboard/Pasteboard.hpp"

namespace vx::test {

// An item as a copy of `text` in the application `bundleIdentifier` would give, with one
// pasteboard item per entry of `itemTypes` (none: the item list could not be read).
inline PasteboardExtractor::Item makeFilterItem(std::string text,
                                                std::optional<std::vector<std::vector<std::string>>> itemTypes,
                                                std::optional<std::string> bundleIdentifier) {
    std::optional<pasteboard::ItemList> items;
    if (itemTypes) {
        items.emplace();
        for (auto& types : *itemTypes) {
            items->push_back(std::make_shared<const pasteboard::Item>(types));
        }
    }
    return PasteboardExtractor::Item{std::move(text), RunningApplication{1234, 99, std::move(bundleIdentifier)}, 1.0,
                                     std::move(items), PasteboardChangeCount(1)};
}

inline PasteboardExtractor::Item makeTextItem(std::string text) {
    return makeFilterItem(std::move(text), std::vector<std::vector<std::string>>{{std::string(pasteboard::plainTextType)}},
                          "org.gnome.TextEditor");
}

}  // namespace vx::test
