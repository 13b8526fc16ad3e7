#include "PasteboardInteraction/LegacyPasteboardPoller.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "PasteboardInteraction/LegacyPasteboardPollerExtractor.hpp"
#include "Util/Extensions/Ext+DispatchTimeInterval.hpp"
#include "combine/Create.hpp"
#include "dispatch/DispatchTime.hpp"
#include "dispatch/TimerSource.hpp"

namespace vx {

namespace {

using Sender = combine::CreateSubscriber<PasteboardExtractor::Extracted, combine::Never>;

// The plan of a subscription's timer: ticks at `origin`, then every `period` nanoseconds (none
// when the interval is too long to count in nanoseconds: the timer then ticks once).
struct TickPlan {
    dispatch::DispatchTime origin;
    std::int64_t period = 0;

    static TickPlan startingNow(double seconds) {
        // As the timer itself turns seconds into its period.
        const std::int64_t period = seconds > 0 && seconds < 9.2e9 ? static_cast<std::int64_t>(seconds * 1e9) : 0;
        return TickPlan{dispatch::DispatchTime::now(), period};
    }

    dispatch::DispatchTimeInterval repeating() const {
        return period > 0 ? dispatch::DispatchTimeInterval::nanoseconds(period) : dispatch::DispatchTimeInterval::never();
    }

    // The first point of the plan after now, so a restarted timer keeps the original grid.
    dispatch::DispatchTime nextPoint() const {
        const std::uint64_t now = dispatch::DispatchTime::now().uptimeNanoseconds();
        const std::uint64_t start = origin.uptimeNanoseconds();
        if (now < start) return origin;
        const auto every = static_cast<std::uint64_t>(period);
        return dispatch::DispatchTime(start + ((now - start) / every + 1) * every);
    }
};

// Owns the timer until the subscription ends; ending may come from any thread.
struct TimerCell {
    std::mutex mutex;
    std::shared_ptr<dispatch::TimerSource> timer;

    void release() {
        std::shared_ptr<dispatch::TimerSource> released;
        {
            std::lock_guard lock(mutex);
            released = std::move(timer);
        }
        // Dropping the last reference stops the timer; done outside the lock.
    }

    // Replaces the timer's plan unless the subscription has ended. Others reach the timer only
    // through here, so the last reference to it is always dropped by release().
    void schedule(dispatch::DispatchTime deadline, dispatch::DispatchTimeInterval repeating) {
        std::lock_guard lock(mutex);
        if (timer) timer->schedule(deadline, repeating);
    }
};

// What one subscription's ticks share. `lastSeen` and `watch` are touched only by the setup,
// before the timer starts, and then by ticks on the serial observation queue, so they need no lock.
struct Polling {
    Polling(std::int64_t lastSeen, LegacyPasteboardPoller::Extractor extractor, Sender sender,
            dispatch::DispatchQueue deliveryQueue, TickPlan plan)
        : lastSeen(lastSeen),
          extractor(std::move(extractor)),
          sender(std::move(sender)),
          deliveryQueue(std::move(deliveryQueue)),
          plan(plan),
          sleeps(plan.period > 0 && this->extractor.pasteboard->notifiesChanges()) {}

    std::int64_t lastSeen;
    const LegacyPasteboardPoller::Extractor extractor;
    const Sender sender;
    const dispatch::DispatchQueue deliveryQueue;
    const TickPlan plan;
    // Whether the timer may stop while the count stays as it is.
    const bool sleeps;
    // Set by the setup before the first tick. Held weakly: the timer holds this state through its handler.
    std::weak_ptr<TimerCell> timerCell;
    pasteboard::ChangeWatch watch;

    // On the observation queue: one count read and one comparison unless the count grew.
    void tick(const std::shared_ptr<Polling>& self) {
        const std::int64_t count = extractor.pasteboard->changeCount();
        if (lastSeen >= count) {
            if (sleeps) sleepUntilChange(count);
            return;
        }
        auto application = extractor.workspace->frontmostApplication();
        lastSeen = count;
        deliveryQueue.async([self, count, application = std::move(application)]() mutable {
            self->sender.send(self->extractor.extract(PasteboardChangeCount(count), std::move(application), true));
        });
    }

    // Until the count moves away from `count` every tick would read it again, so the timer stops
    // until the pasteboard says it may have moved, then ticks again at the next point of its
    // grid. It stops before the watch begins: a change that lands in between restarts it at once.
    void sleepUntilChange(std::int64_t count) {
        const auto cell = timerCell.lock();
        if (!cell) return;
        cell->schedule(dispatch::DispatchTime::distantFuture(), dispatch::DispatchTimeInterval::never());
        watch = extractor.pasteboard->watchChangeCount(count, [timerCell = timerCell, plan = plan] {
            if (const auto cell = timerCell.lock()) cell->schedule(plan.nextPoint(), plan.repeating());
        });
    }
};

}  // namespace

std::shared_ptr<LegacyPasteboardPoller> LegacyPasteboardPoller::make(
    std::optional<PasteboardChangeCount> changeCount, std::shared_ptr<PasteboardProtocol> generalPasteboard,
    std::shared_ptr<desktop::ProcessActivity> processActivity) {
    return std::make_shared<LegacyPasteboardPoller>(Passkey{}, changeCount, std::move(generalPasteboard),
                                                    std::move(processActivity));
}

LegacyPasteboardPoller::LegacyPasteboardPoller(Passkey, std::optional<PasteboardChangeCount> changeCount,
                                               std::shared_ptr<PasteboardProtocol> generalPasteboard,
                                               std::shared_ptr<desktop::ProcessActivity> processActivity)
    : changeCount_(changeCount),
      generalPasteboard_(std::move(generalPasteboard)),
      processActivity_(processActivity ? std::move(processActivity) : desktop::ProcessActivity::live()) {}

std::optional<PasteboardChangeCount> LegacyPasteboardPoller::changeCount() const {
    std::lock_guard lock(mutex_);
    return changeCount_;
}

void LegacyPasteboardPoller::setChangeCount(std::optional<PasteboardChangeCount> changeCount) {
    std::lock_guard lock(mutex_);
    changeCount_ = changeCount;
}

void LegacyPasteboardPoller::modifyChangeCount(
    const std::function<void(std::optional<PasteboardChangeCount>&)>& change) {
    std::optional<PasteboardChangeCount> value = changeCount();
    change(value);
    setChangeCount(value);
}

std::optional<std::string> LegacyPasteboardPoller::firstPasteboardItemString() const {
    if (!generalPasteboard_) return std::nullopt;
    const auto items = generalPasteboard_->pasteboardItems();
    if (!items) return std::nullopt;
    for (const auto& item : *items) {
        if (!item) continue;
        const auto& types = item->types();
        if (std::find(types.begin(), types.end(), pasteboard::plainTextType) == types.end()) continue;
        if (auto text = generalPasteboard_->string(pasteboard::plainTextType)) return text;
    }
    return std::nullopt;
}

double LegacyPasteboardPoller::pollingInterval(const dispatch::DispatchTimeInterval& interval) noexcept {
    const auto seconds = timeInterval(interval);
    if (!seconds || !(*seconds > 0)) return fallbackPollingInterval;
    return *seconds;
}

LegacyPasteboardPoller::ExtractionPublisher LegacyPasteboardPoller::makeExtractionPublisher(
    dispatch::DispatchTimeInterval interval, std::shared_ptr<PasteboardExtractorFilter> filter,
    std::shared_ptr<PasteboardProtocol> pasteboard, std::shared_ptr<WorkspaceProtocol> workspace,
    TimeIntervalFactory timeIntervalFactory, dispatch::DispatchQueue observationQueue,
    dispatch::DispatchQueue deliveryQueue) {
    if (!filter || !pasteboard || !workspace || !timeIntervalFactory) {
        throw std::invalid_argument("makeExtractionPublisher needs a filter, a pasteboard, a workspace and a time source");
    }
    // The last seen count is kept without a lock because only one tick runs at a time.
    if (!observationQueue.isSerial()) {
        throw std::invalid_argument("makeExtractionPublisher needs a serial observation queue");
    }
    std::weak_ptr<LegacyPasteboardPoller> weakSelf = weak_from_this();
    if (weakSelf.expired()) {
        throw std::logic_error("LegacyPasteboardPoller must be made with LegacyPasteboardPoller::make");
    }

    Extractor extractor{std::move(pasteboard), std::move(workspace), std::move(filter), std::move(timeIntervalFactory)};
    const double period = pollingInterval(interval);

    auto publisher = combine::create<PasteboardExtractor::Extracted, combine::Never>(
        [weakSelf, activity = processActivity_, extractor = std::move(extractor), period, observationQueue,
         deliveryQueue](Sender sender) -> std::function<void()> {
            const auto token = activity->beginActivity(activityOptions, activityReason);

            std::optional<PasteboardChangeCount> start;
            if (auto self = weakSelf.lock()) start = self->changeCount();

            auto polling = std::make_shared<Polling>(start ? start->rawValue : extractor.pasteboard->changeCount(),
                                                     extractor, std::move(sender), deliveryQueue,
                                                     TickPlan::startingNow(period));

            auto cell = std::make_shared<TimerCell>();
            auto timer = dispatch::TimerSource::make(observationQueue);
            polling->timerCell = cell;
            timer->schedule(polling->plan.origin, polling->plan.repeating(), dispatch::DispatchTimeInterval::nanoseconds(0));
            // The handler holds the polling state; cancelling the timer releases it.
            timer->setEventHandler([polling] { polling->tick(polling); });
            {
                std::lock_guard lock(cell->mutex);
                cell->timer = timer;
            }
            timer->resume();
            timer.reset();

            return [cell, activity, token] {
                cell->release();
                activity->endActivity(token);
            };
        });
    return ExtractionPublisher(std::move(publisher));
}

}  // namespace vx
