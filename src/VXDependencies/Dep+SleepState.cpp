/*
 * Provides the sleep-state dependency. Live and preview map the session's will-sleep and did-wake
 * notifications to asleep and awake and merge them into one Driver. Test yields awake alone.
 */
#include "VXDependencies/Dep+SleepState.hpp"

#include <string>

#include "Util/Extensions/Closures.hpp"
#include "combine/Map.hpp"
#include "combine/Merge.hpp"
#include "combine/Prepend.hpp"
#include "session/SessionEvents.hpp"

namespace vx {

SleepStateProvider SleepStateProvider::liveValue() {
    return SleepStateProvider{[] {
        const auto& center = session::notificationCenter();
        auto willSleep = center->publisher(std::string(session::willSleepNotification)) |
                         combine::map(constant(SleepState::asleep));
        auto didWake = center->publisher(std::string(session::didWakeNotification)) |
                       combine::map(constant(SleepState::awake));
        // Prepending awake gives each subscriber a state at once, before any notification arrives.
        // Merge passes values from both streams in the order they arrive.
        return Driver<SleepState>(std::move(willSleep) | combine::merge(std::move(didWake)) |
                                  combine::prepend(SleepState::awake));
    }};
}

SleepStateProvider SleepStateProvider::previewValue() { return liveValue(); }

SleepStateProvider SleepStateProvider::testValue() {
    return SleepStateProvider{[] { return Driver<SleepState>::just(SleepState::awake); }};
}

}  // namespace vx
