#include "PasteboardInteraction/LegacyPasteboardPollerExtractor.hpp"

#include <string>
#include <utility>
#include <vector>

#include "dispatch/DispatchTime.hpp"
#include "dispatch/RunLoop.hpp"

namespace vx {

PasteboardExtractor::Extracted LegacyPasteboardPoller::Extractor::extract(
    PasteboardChangeCount expectedChangeCount, std::optional<RunningApplication> frontmostApplication,
    bool filtering) const {
    using PasteboardExtractor::Extracted;

    // The copy's time is when its extraction began, before any wait.
    const double time = timeIntervalFactory();

    const auto countMoved = [&] { return pasteboard->changeCount() != expectedChangeCount.rawValue; };
    if (countMoved()) return Extracted::itemLost(expectedChangeCount);

    for (int wait = 0; wait < maximumSettleWaits; ++wait) {
        if (const auto types = pasteboard->types(); types && !types->empty()) break;
        dispatch::RunLoop::current()->runOnce(dispatch::DispatchTime::now() + settleWaitSeconds);
        // A newer copy is picked up by its own tick.
        if (countMoved()) return Extracted::itemLost(expectedChangeCount);
    }

    std::optional<std::string> text = pasteboard->string(pasteboard::plainTextType);
    if (!text) {
        const auto types = pasteboard->types();
        if (!types || types->empty()) return Extracted::emptyPasteboardTypes(expectedChangeCount);
        return Extracted::notAString(expectedChangeCount);
    }
    if (!frontmostApplication) return Extracted::noFrontMostApplication(expectedChangeCount);
    if (text->empty()) return Extracted::notAString(expectedChangeCount);

    PasteboardExtractor::Item item{std::move(*text), std::move(*frontmostApplication), time,
                                   pasteboard->pasteboardItems(), expectedChangeCount};
    if (filtering && !filter->passes(item)) return Extracted::filtered(std::move(item));
    return Extracted::success(std::move(item));
}

}  // namespace vx
