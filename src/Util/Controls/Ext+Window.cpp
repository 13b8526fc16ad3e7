#include "Util/Controls/Ext+Window.hpp"

#include <atomic>
#include <string>
#include <variant>

#include "Util/Combine/AsyncBridging.hpp"
#include "combine/Filter.hpp"
#include "combine/Map.hpp"
#include "combine/Merge.hpp"
#include "combine/Prefix.hpp"
#include "tasks/AsyncMerge.hpp"
#include "tasks/MainActor.hpp"
#include "ui/ViewController.hpp"
#include "ui/Window.hpp"

namespace vx::NSWindow {

namespace {

notifications::NotificationPublisher windowPublisher(const char* name, const std::shared_ptr<ui::Window>& window) {
    return notifications::NotificationCenter::defaultCenter()->publisher(name, window);
}

// Who ended a wait: its first event, or the cancellation.
enum class Claim { none, event, cancel };
using ClaimFlag = std::atomic<Claim>;

bool claim(ClaimFlag& flag, Claim by) {
    Claim expected = Claim::none;
    return flag.compare_exchange_strong(expected, by);
}

// The window's first notification of that name, as a sequence of at most one element. The
// notification claims the wait on the posting thread, so events and cancels are decided in
// the order they happen, not in the order the waiting task gets to see them.
tasks::AsyncStream<std::monostate> firstOf(const char* name, const std::shared_ptr<ui::Window>& window,
                                           std::shared_ptr<ClaimFlag> claimed) {
    return values(windowPublisher(name, window) | combine::prefix(1) |
                  combine::filter([claimed](const notifications::Notification&) { return claim(*claimed, Claim::event); }) |
                  combine::map([](const notifications::Notification&) { return std::monostate{}; }));
}

// Ends at the first element of `events` or at their end, which only a cancellation brings.
// A cancel may end the sequence before the task sees an element that had already claimed
// the wait: the claim, not the element, says whether the action runs.
tasks::Task<> awaitFirst(tasks::AsyncStream<std::monostate> events, Action action,
                         std::shared_ptr<ClaimFlag> claimed, bool runOnCancel) {
    (void)co_await events.next();
    if (claim(*claimed, Claim::cancel)) {  // cancelled, and the handler has not got there yet
        if (runOnCancel) runOnMainActor(action);
        co_return;
    }
    if (claimed->load() != Claim::event) co_return;
    co_await tasks::onMainActor();
    action();
}

// One claim per wait: whichever of the event and the cancellation comes first acts, so
// the action never runs twice, also when a worker's cancel races the close.
tasks::Task<> waitForFirst(std::shared_ptr<ui::Window> window, bool orResignKey, Action action, bool runOnCancel) {
    co_await tasks::onMainActor();
    auto claimed = std::make_shared<ClaimFlag>(Claim::none);
    auto onCancel = [claimed, action, runOnCancel] {
        if (claim(*claimed, Claim::cancel) && runOnCancel) runOnMainActor(action);
    };
    tasks::AsyncStream<std::monostate> events =
        orResignKey ? tasks::merge(firstOf(ui::WindowNotification::didResignKey, window, claimed),
                                   firstOf(ui::WindowNotification::willClose, window, claimed))
                    : firstOf(ui::WindowNotification::willClose, window, claimed);
    co_await tasks::withTaskCancellationHandler(awaitFirst(std::move(events), std::move(action), claimed, runOnCancel),
                                                std::move(onCancel));
}

}  // namespace

notifications::NotificationPublisher didResignKeyPublisher(const std::shared_ptr<ui::Window>& window) {
    return windowPublisher(ui::WindowNotification::didResignKey, window);
}

notifications::NotificationPublisher willClosePublisher(const std::shared_ptr<ui::Window>& window) {
    return windowPublisher(ui::WindowNotification::willClose, window);
}

combine::AnyPublisher<KeyOrClose, combine::Never> keyOrClosePublisher(const std::shared_ptr<ui::Window>& window) {
    auto resigned = didResignKeyPublisher(window) |
                    combine::map([](const notifications::Notification&) { return KeyOrClose::resignedKey; });
    auto closing = willClosePublisher(window) |
                   combine::map([](const notifications::Notification&) { return KeyOrClose::willClose; });
    return std::move(resigned) | combine::merge(std::move(closing)) | combine::eraseToAnyPublisher();
}

tasks::Task<> waitForClose(std::shared_ptr<ui::Window> window, Action action, bool runOnCancel) {
    return waitForFirst(std::move(window), false, std::move(action), runOnCancel);
}

tasks::Task<> waitForResignKeyOrClose(std::shared_ptr<ui::Window> window, Action action, bool runOnCancel) {
    return waitForFirst(std::move(window), true, std::move(action), runOnCancel);
}

void apply(ui::Window& window, Style style) {
    const auto& controller = window.contentViewController();
    window.setTitle(controller && controller->title() ? *controller->title() : std::string());
    window.setStyleMask(ui::StyleMask::titled | ui::StyleMask::closable | ui::StyleMask::fullSizeContentView);
    window.setMovable(style.moveableByBackground);
    window.setMovableByWindowBackground(style.moveableByBackground);
    window.setTitleVisibility(ui::TitleVisibility::hidden);
    window.setTitlebarAppearsTransparent(true);
    window.setShowsToolbarButton(false);
    for (auto kind : {ui::WindowButtonKind::close, ui::WindowButtonKind::miniaturize, ui::WindowButtonKind::zoom}) {
        if (ui::WindowButton* button = window.standardWindowButton(kind)) button->setHidden(true);
    }
    window.setBackgroundColor(window.backgroundColor());
}

}  // namespace vx::NSWindow
