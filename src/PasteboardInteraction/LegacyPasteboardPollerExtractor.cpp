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

    // Every read below is followed by a look at the count: a copy that lands while the text, the
    // types or the items are read must not lend them to this change, which would send its text
    // under the previous count, judge it by the previous copy's application and miss its markers.
    // That copy is judged by its own tick instead.
    std::optional<std::string> text = pasteboard->string(pasteboard::plainTextType);
    if (!text) {
        const auto types = pasteboard->types();
        if (countMoved()) return Extracted::itemLost(expectedChangeCount);
        if (!types || types->empty()) return Extracted::emptyPasteboardTypes(expectedChangeCount);
        return Extracted::notAString(expectedChangeCount);
    }
    if (countMoved()) return Extracted::itemLost(expectedChangeCount);
    if (!frontmostApplication) return Extracted::noFrontMostApplication(expectedChangeCount);
    if (text->empty()) return Extracted::notAString(expectedChangeCount);

    auto items = pasteboard->pasteboardItems();
    if (countMoved()) return Extracted::itemLost(expectedChangeCount);
    PasteboardExtractor::Item item{std::move(*text), std::move(*frontmostApplication), time, std::move(items),
                                   expectedChangeCount};
    if (filtering && !filter->passes(item)) return Extracted::filtered(std::move(item));
    return Extracted::success(std::move(item));
}

}  // namespace vx
