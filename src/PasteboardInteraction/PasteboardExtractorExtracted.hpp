#pragma once

#include <cstddef>
#include <optional>
#include <variant>

#include "PasteboardInteraction/PasteboardChangeCount.hpp"
#include "PasteboardInteraction/PasteboardExtractorItem.hpp"
#include "PasteboardInteraction/PasteboardItem.hpp"

namespace vx::PasteboardExtractor {

// The outcome of one extraction: an accepted or rejected item, or why there is none. The
// count cases carry the count the extraction was asked for.
class Extracted {
public:
    // In tag order.
    enum class Case : std::size_t {
        success = 0,
        filtered = 1,
        notAString = 2,
        noFrontMostApplication = 3,
        emptyPasteboardTypes = 4,
        itemLost = 5,
    };

    static Extracted success(Item item);
    static Extracted filtered(Item item);
    static Extracted notAString(PasteboardChangeCount count);
    static Extracted noFrontMostApplication(PasteboardChangeCount count);
    static Extracted emptyPasteboardTypes(PasteboardChangeCount count);
    static Extracted itemLost(PasteboardChangeCount count);

    Case tag() const noexcept { return static_cast<Case>(payload_.index()); }

    // The item of success and filtered, otherwise null.
    const Item* item() const noexcept;
    // The count of the four count cases, otherwise none.
    std::optional<PasteboardChangeCount> changeCount() const noexcept;

    // The item of a success as the form the client sends; none for every other case.
    std::optional<PasteboardItem> recognizedItem() const&;
    // The same from an extraction given up: the text moves into the item instead of being copied.
    std::optional<PasteboardItem> recognizedItem() &&;

    // Same case and equal payloads.
    friend bool operator==(const Extracted& a, const Extracted& b) { return a.payload_ == b.payload_; }

private:
    using Payload = std::variant<Item, Item, PasteboardChangeCount, PasteboardChangeCount, PasteboardChangeCount,
                                 PasteboardChangeCount>;

    explicit Extracted(Payload payload) : payload_(std::move(payload)) {}

    Payload payload_;
};

}  // namespace vx::PasteboardExtractor
