#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "PasteboardInteraction/PasteboardChangeCount.hpp"
#include "PasteboardInteraction/PasteboardExtractorExtracted.hpp"
#include "PasteboardInteraction/PasteboardExtractorFilter.hpp"
#include "PasteboardInteraction/PasteboardProtocol.hpp"
#include "Util/Extensions/WorkspaceProtocol.hpp"
#include "combine/AnyPublisher.hpp"
#include "combine/Never.hpp"
#include "dispatch/DispatchQueue.hpp"
#include "dispatch/DispatchTimeInterval.hpp"
#include "workspace/ProcessActivity.hpp"

namespace vx {

// Turns the pasteboard, which tells nobody about changes, into a stream of extractions: each
// subscription polls the change count on a serial observation queue and, when it has grown,
// runs the extraction on the delivery queue. Always held in a shared_ptr (make()): the
// publishers it makes hold it weakly.
class LegacyPasteboardPoller final : public std::enable_shared_from_this<LegacyPasteboardPoller> {
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    // What one subscription runs for every change it sees (LegacyPasteboardPollerExtractor.hpp).
    struct Extractor;

    using ExtractionPublisher = combine::AnyPublisher<PasteboardExtractor::Extracted, combine::Never>;
    // The current time in seconds (the helper passes seconds since 1970).
    using TimeIntervalFactory = std::function<double()>;

    // Polling period for an interval that gives no usable period (never, zero, negative).
    static constexpr double fallbackPollingInterval = 0.05;
    // Held while a subscription lives: user-initiated work that still lets the system sleep.
    static constexpr desktop::ProcessActivity::Options activityOptions =
        desktop::ProcessActivity::userInitiatedAllowingIdleSystemSleep;
    static constexpr std::string_view activityReason = "Pasteboard observation for quick translation";

    // `changeCount`: where new subscriptions start; none starts them from the pasteboard's count
    // at subscription, so what is already there is never reported.
    // `generalPasteboard`: the pasteboard firstPasteboardItemString() reads. There is no global
    // pasteboard object here, so it is handed in; none makes that read give none.
    // `processActivity`: where subscriptions hold their activity.
    static std::shared_ptr<LegacyPasteboardPoller> make(
        std::optional<PasteboardChangeCount> changeCount = std::nullopt,
        std::shared_ptr<PasteboardProtocol> generalPasteboard = nullptr,
        std::shared_ptr<desktop::ProcessActivity> processActivity = desktop::ProcessActivity::live());

    LegacyPasteboardPoller(Passkey, std::optional<PasteboardChangeCount> changeCount,
                           std::shared_ptr<PasteboardProtocol> generalPasteboard,
                           std::shared_ptr<desktop::ProcessActivity> processActivity);

    // Read when a subscription starts; the poller never changes it itself. Any thread.
    std::optional<PasteboardChangeCount> changeCount() const;
    void setChangeCount(std::optional<PasteboardChangeCount> changeCount);
    void modifyChangeCount(const std::function<void(std::optional<PasteboardChangeCount>&)>& change);

    // The plain text of the general pasteboard's first item that offers one; none without an
    // item list or a general pasteboard. Items carry no texts of their own here, so the
    // pasteboard's plain text belongs to the first item whose types include the plain-text type.
    std::optional<std::string> firstPasteboardItemString() const;

    // A stream of extractions that never fails and never completes. Nothing starts until a
    // subscriber arrives; each subscription gets its own timer on `observationQueue` (first tick
    // at once, then every `interval`), its own activity and its own last seen count, and runs
    // the extraction, filtering on, on `deliveryQueue`, which needs a run loop on its thread
    // (the main queue in the helper). With a pasteboard that notifies changes, the timer stops
    // after a tick that saw nothing new and ticks again at the next point of its grid after the
    // pasteboard reports a change, so a change is seen at the same tick as without the pause. Throws std::invalid_argument for a missing filter,
    // pasteboard, workspace or time source, or an observation queue that is not serial.
    ExtractionPublisher makeExtractionPublisher(dispatch::DispatchTimeInterval interval,
                                                std::shared_ptr<PasteboardExtractorFilter> filter,
                                                std::shared_ptr<PasteboardProtocol> pasteboard,
                                                std::shared_ptr<WorkspaceProtocol> workspace,
                                                TimeIntervalFactory timeIntervalFactory,
                                                dispatch::DispatchQueue observationQueue,
                                                dispatch::DispatchQueue deliveryQueue);

    // The timer period in seconds for `interval`: its length, or fallbackPollingInterval when
    // it is never, zero or negative (a zero period would poll without pause).
    static double pollingInterval(const dispatch::DispatchTimeInterval& interval) noexcept;

private:
    mutable std::mutex mutex_;
    std::optional<PasteboardChangeCount> changeCount_;
    const std::shared_ptr<PasteboardProtocol> generalPasteboard_;
    const std::shared_ptr<desktop::ProcessActivity> processActivity_;
};

}  // namespace vx
