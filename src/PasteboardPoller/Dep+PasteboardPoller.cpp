#include "PasteboardPoller/Dep+PasteboardPoller.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <utility>
#include <vector>

#include "PasteboardInteraction/BlacklistedApplicationFilter.hpp"
#include "Util/Combine/Ext+Publisher.hpp"
#include "VXDependencies/VXUserDefaultsStatics.hpp"
#include "combine/Autoconnect.hpp"
#include "combine/CurrentValueSubject.hpp"
#include "combine/DispatchQueueScheduler.hpp"
#include "combine/LockProtected.hpp"
#include "combine/TimerPublisher.hpp"
#include "dependencies/DefaultValues.hpp"
#include "dispatch/DispatchQueue.hpp"
#include "pasteboard/X11Pasteboard.hpp"
#include "workspace/X11Workspace.hpp"

namespace vx {

namespace {

using PasteboardBox = combine::LockProtected<std::shared_ptr<PasteboardProtocol>>;

// What one tick works with; the timer's subscription keeps it for the life of the process.
struct PollState {
    std::shared_ptr<PasteboardBox> pasteboard;
    std::shared_ptr<WorkspaceProtocol> workspace;
    combine::CurrentValueSubject<std::optional<std::string>> pasteboardString{std::nullopt};
    combine::CurrentValueSubject<std::int64_t> changeCount{0};
};

// A secret marked by a password manager is never handed on: the application would show or keep it.
// Types that cannot be read (a busy owner) may hold the mark, so such a copy counts as marked.
bool isConcealed(const std::optional<std::vector<pasteboard::Type>>& types) {
    return !types || std::find(types->begin(), types->end(), pasteboard::concealedType) != types->end();
}

void tick(const PollState& state) {
    const std::vector<std::string> blocked = VXUserDefaults::blacklistItems().wrappedValue();
    const auto frontmost = state.workspace ? state.workspace->frontmostApplication() : std::nullopt;
    const bool allowed = Pasteboard::BlacklistedApplicationFilter::isAllowed(
        frontmost ? frontmost->bundleIdentifier : std::nullopt, blocked);

    const auto count = state.pasteboard->read([](const std::shared_ptr<PasteboardProtocol>& pasteboard) {
        return pasteboard ? std::optional(pasteboard->changeCount()) : std::nullopt;
    });
    if (!count || *count == state.changeCount.value()) return;
    state.changeCount.send(*count);
    if (!allowed) return;

    auto text = state.pasteboard->read([](const std::shared_ptr<PasteboardProtocol>& pasteboard) {
        return isConcealed(pasteboard->types()) ? std::nullopt
                                                : pasteboard->string(pasteboard::plainTextType);
    });
    if (text) state.pasteboardString.send(std::move(text));
}

}  // namespace

PasteboardPoller PasteboardPoller::make(std::shared_ptr<PasteboardProtocol> pasteboard,
                                        std::shared_ptr<WorkspaceProtocol> workspace,
                                        combine::AnyScheduler scheduler) {
    auto state = std::make_shared<PollState>();
    state->pasteboard = combine::lockProtectedBox([&] { return std::move(pasteboard); });
    state->workspace = std::move(workspace);

    combine::timerPublisher(combine::SchedulerStride::milliseconds(100), std::move(scheduler),
                            combine::SchedulerStride::zero()) |
        combine::autoconnect() | sinkUntilCompletion([state](const combine::SchedulerTime&) { tick(*state); });

    return PasteboardPoller{eraseToReadOnlySubject(state->pasteboardString),
                            eraseToReadOnlySubject(state->changeCount)};
}

x11::DisplayFailureHandler PasteboardPoller::oneLineDisplayFailureHandler() {
    auto told = std::make_shared<std::atomic<bool>>(false);
    return [told](const std::string& message) {
        if (told->exchange(true)) return;
        std::fprintf(stderr, "%s\n", message.c_str());
        std::fflush(stderr);
    };
}

PasteboardPoller PasteboardPoller::onX11Display(const std::string& displayName, combine::AnyScheduler scheduler) {
    const auto onFailure = oneLineDisplayFailureHandler();
    auto pasteboard = pasteboard::X11Pasteboard::create({.displayName = displayName, .onDisplayFailure = onFailure});
    auto workspace = desktop::X11Workspace::create({.displayName = displayName, .onDisplayFailure = onFailure});
    return make(std::move(pasteboard), std::move(workspace), std::move(scheduler));
}

PasteboardPoller PasteboardPoller::liveValue() {
    return onX11Display("", combine::DispatchQueueScheduler(dispatch::DispatchQueue::main()));
}

PasteboardPoller PasteboardPoller::previewValue() { return deps::liveValue<PasteboardPoller>(); }

PasteboardPoller PasteboardPoller::testValue() {
    static const PasteboardPoller value{ReadOnlySubject<std::optional<std::string>>::constant(std::nullopt),
                                        ReadOnlySubject<std::int64_t>::constant(0)};
    return value;
}

}  // namespace vx
