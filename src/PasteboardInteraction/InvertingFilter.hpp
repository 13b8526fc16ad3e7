#pragma once

#include <memory>
#include <string>

#include "PasteboardInteraction/Pasteboard.hpp"
#include "PasteboardInteraction/PasteboardExtractorFilter.hpp"

namespace vx {

// Passes exactly what the wrapped filter rejects.
class Pasteboard::InvertingFilter final : public PasteboardExtractorFilter {
public:
    // Throws std::invalid_argument for a null filter.
    explicit InvertingFilter(std::shared_ptr<PasteboardExtractorFilter> filter);

    // "Inverting filter: " and the wrapped filter's name.
    std::string name() const override;
    bool passes(const PasteboardExtractor::Item& item) const override;

    const std::shared_ptr<PasteboardExtractorFilter>& filter() const noexcept { return filter_; }

private:
    std::shared_ptr<PasteboardExtractorFilter> filter_;
};

}  // namespace vx
