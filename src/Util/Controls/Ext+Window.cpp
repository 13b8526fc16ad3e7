#include "Util/Controls/Ext+Window.hpp"

#include <atomic>
#include <string>
#include <variant>

#include "Util/Combine/AsyncBridging.hpp"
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

// The window's first notification of that name, as a sequence of at most one element.
tasks::AsyncStream<std::monostate> firstOf(const char* name, const std::shared_ptr<ui::Window>& window) {
    return values(windowPublisher(name, window) | combine::prefix(1) |
                  combine::map([](const notifications::Notification&) { return std::monostate{}; }));
}

// Ends at the first element of `events` (or at its end, which a cancellation brings);
// the element, claimed before the cancellation claimed the wait, runs the action.
tasks::Task<> awaitFirst(tasks::AsyncStream<std::monostate> events, Action action,
                         std::shared_ptr<std::atomic<bool>> claimed) {
    const bool arrived = (co_await events.next()).has_value();
    if (!arrived || claimed->exchange(true)) co_return;
    co_await tasks::onMainActor();
    action();
}

// One flag per wait: whichever of the event and the cancellation claims it first acts,
// so the action never runs twice, also when a worker's cancel races the close.
tasks::Task<> waitForFirst(std::shared_ptr<ui::Window> window, bool orResignKey, Action action, bool runOnCancel) {
    co_await tasks::onMainActor();
    auto claimed = std::make_shared<std::atomic<bool>>(false);
    auto onCancel = [claimed, action, runOnCancel] {
        if (!claimed->exchange(true) && runOnCancel) runOnMainActor(action);
    };
    tasks::AsyncStream<std::monostate> events =
        orResignKey ? tasks::merge(firstOf(ui::WindowNotification::didResignKey, window),
                                   firstOf(ui::WindowNotification::willClose, window))
                    : firstOf(ui::WindowNotification::willClose, window);
    co_await tasks::withTaskCancellationHandler(awaitFirst(std::move(events), std::move(action), claimed),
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
