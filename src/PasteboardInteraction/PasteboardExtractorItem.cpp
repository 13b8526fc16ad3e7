#include "PasteboardInteraction/PasteboardExtractorItem.hpp"

namespace vx::PasteboardExtractor {

bool operator==(const Item& a, const Item& b) {
    // The pasteboard's item lists are shared pointers, so == compares the objects' identity.
    return a.value == b.value && a.application == b.application && a.time == b.time &&
           a.pasteboardItems == b.pasteboardItems && a.pasteboardChangeCount == b.pasteboardChangeCount;
}

}  // namespace vx::PasteboardExtractor
