#pragma once

#include <optional>
#include <string>

#include "PasteboardInteraction/PasteboardChangeCount.hpp"
#include "Util/Extensions/WorkspaceProtocol.hpp"
#include "pasteboard/Pasteboard.hpp"

namespace vx::PasteboardExtractor {

// One copied text with where and when it came from.
struct Item {
    // The copied plain text as read (UTF-8, not trimmed).
    std::string value;
    // The frontmost application at the tick that saw the change.
    RunningApplication application;
    // Seconds since 1970, taken when the extraction started.
    double time = 0;
    // The pasteboard's items when the text was read; none when they could not be read.
    std::optional<vx::pasteboard::ItemList> pasteboardItems;
    // The change count the extraction was asked for.
    PasteboardChangeCount pasteboardChangeCount;

    // Times compare numerically, so an item with a NaN time equals nothing, not even itself;
    // pasteboard items compare by identity.
    friend bool operator==(const Item& a, const Item& b);
};

}  // namespace vx::PasteboardExtractor
