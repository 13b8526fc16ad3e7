#pragma once

#include <memory>
#include <string>
#include <vector>

#include "PasteboardInteraction/Pasteboard.hpp"
#include "PasteboardInteraction/PasteboardExtractorFilter.hpp"

namespace vx {

// Asks its members in order and stops at the first answer that decides: with `all` the first
// rejection rejects, with `any` the first acceptance accepts. An empty group passes everything
// with `all` and nothing with `any`.
class Pasteboard::ObserverFilterGroup final : public PasteboardExtractorFilter {
public:
    enum class Condition {
        all = 0,
        any = 1,
    };

    // Throws std::invalid_argument when a member is null.
    ObserverFilterGroup(std::vector<std::shared_ptr<PasteboardExtractorFilter>> filters, Condition condition);

    // "Filter group: " and the member names as a list literal: ["a", "b \"quoted\""].
    std::string name() const override;
    bool passes(const PasteboardExtractor::Item& item) const override;

    const std::vector<std::shared_ptr<PasteboardExtractorFilter>>& filters() const noexcept { return filters_; }
    Condition condition() const noexcept { return condition_; }

private:
    std::vector<std::shared_ptr<PasteboardExtractorFilter>> filters_;
    Condition condition_;
};

}  // namespace vx
