#pragma once

#include <atomic>
#include <string>

#include "PasteboardInteraction/Pasteboard.hpp"
#include "PasteboardInteraction/PasteboardExtractorFilter.hpp"

namespace vx {

// A switch that rejects every item while set; the item is not looked at.
class Pasteboard::DisableObserving final : public PasteboardExtractorFilter {
public:
    DisableObserving() = default;

    std::string name() const override { return "DisableObserving"; }

    bool isDisabled() const noexcept { return isDisabled_.load(std::memory_order_relaxed); }
    void setIsDisabled(bool disabled) noexcept { isDisabled_.store(disabled, std::memory_order_relaxed); }

    bool passes(const PasteboardExtractor::Item& item) const override;

private:
    // Atomic so that a switch flipped on another thread is no data race.
    std::atomic<bool> isDisabled_{false};
};

}  // namespace vx
