#pragma once

#include <memory>
#include <optional>

#include "PasteboardInteraction/LegacyPasteboardPoller.hpp"
#include "PasteboardInteraction/PasteboardChangeCount.hpp"
#include "PasteboardInteraction/PasteboardExtractorExtracted.hpp"
#include "PasteboardInteraction/PasteboardExtractorFilter.hpp"
#include "PasteboardInteraction/PasteboardProtocol.hpp"
#include "Util/Extensions/WorkspaceProtocol.hpp"

namespace vx {

// Decides what one change of the pasteboard copied. Every member must be set.
struct LegacyPasteboardPoller::Extractor {
    // Copying applications may announce their types a moment after taking the pasteboard, so
    // an empty type list is given this many short waits to fill.
    static constexpr int maximumSettleWaits = 20;
    static constexpr double settleWaitSeconds = 0.003;

    std::shared_ptr<PasteboardProtocol> pasteboard;
    // Carried along; the extraction uses the application it is handed.
    std::shared_ptr<WorkspaceProtocol> workspace;
    std::shared_ptr<PasteboardExtractorFilter> filter;
    TimeIntervalFactory timeIntervalFactory;

    // The outcome for the change that raised the count to `expectedChangeCount`. The tests run
    // in this order: count moved, text missing, application missing, text empty, filter. Waits
    // run the calling thread's run loop, so its sources and timers may be served meanwhile.
    PasteboardExtractor::Extracted extract(PasteboardChangeCount expectedChangeCount,
                                           std::optional<RunningApplication> frontmostApplication,
                                           bool filtering) const;
};

}  // namespace vx
