#pragma once

#include <string>

#include "PasteboardInteraction/PasteboardExtractorItem.hpp"

namespace vx {

// Decides whether a copied item is worth offering. Filters are small shared objects that are
// combined by wrapping (an inverting filter, a group) rather than by flags.
class PasteboardExtractorFilter {
public:
    virtual ~PasteboardExtractorFilter() = default;

    // Describes the filter.
    virtual std::string name() const = 0;
    // True when the item passes (is accepted by) the filter.
    virtual bool passes(const PasteboardExtractor::Item& item) const = 0;
};

}  // namespace vx
