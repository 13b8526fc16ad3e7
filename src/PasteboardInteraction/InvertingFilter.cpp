/*
 * Wraps one non-null filter, passes exactly the items it rejects and names itself after it.
 */
#include "PasteboardInteraction/InvertingFilter.hpp"

#include <stdexcept>
#include <utility>

namespace vx {

Pasteboard::InvertingFilter::InvertingFilter(std::shared_ptr<PasteboardExtractorFilter> filter)
    : filter_(std::move(filter)) {
    // Rejected here so that name() and passes() can use filter_ without checking it.
    if (!filter_) {
        throw std::invalid_argument("InvertingFilter needs a filter to invert");
    }
}

std::string Pasteboard::InvertingFilter::name() const {
    return "Inverting filter: " + filter_->name();
}

bool Pasteboard::InvertingFilter::passes(const PasteboardExtractor::Item& item) const {
    return !filter_->passes(item);
}

}  // namespace vx
