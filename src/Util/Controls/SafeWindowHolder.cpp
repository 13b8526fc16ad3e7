#include "Util/Controls/SafeWindowHolder.hpp"

#include <utility>

#include "Util/Combine/AsyncBridging.hpp"
#include "Util/Extensions/HashableInstance.hpp"
#include "dependencies/DependencyContext.hpp"
#include "tasks/AsyncMerge.hpp"
#include "tasks/MainActor.hpp"
#include "ui/Window.hpp"

namespace vx {

namespace {

using NSWindow::KeyOrClose;

tasks::AsyncStream<KeyOrClose> finishedEvents() {
    return tasks::AsyncStream<KeyOrClose>([](const tasks::AsyncStream<KeyOrClose>::Continuation& events) {
        events.finish();
    });
}

// The events of one present: the window's own (which never end) merged with the caller's.
tasks::Task<> runEvents(tasks::AsyncStream<KeyOrClose> events, NSWindow::Action onResignKey, NSWindow::Action onClose) {
    while (auto event = co_await events.next()) {
        co_await tasks::onMainActor();
        if (*event == KeyOrClose::resignedKey) onResignKey();
        else onClose();
    }
}

// Lets go of `window` and closes it, but only while the box still holds it: a newer
// present's window is never closed by an older one's cancellation.
template <class Box>
tasks::Task<> dismissIfHeld(std::shared_ptr<Box> box, std::shared_ptr<ui::Window> window) {
    co_await tasks::onMainActor();
    const bool held = box->change([&](std::shared_ptr<ui::Window>& current) {
        if (current != window) return false;
        current.reset();
        return true;
    });
    if (held && window) window->close();
}

}  // namespace

SafeWindowHolder::SafeWindowHolder()
    : id_(detail::randomUUID()), window_(combine::lockProtectedBox([] { return std::shared_ptr<ui::Window>(); })) {}

SafeWindowHolder::~SafeWindowHolder() = default;

std::shared_ptr<ui::Window> SafeWindowHolder::currentWindow() const { return window_->uncheckedValue(); }

tasks::Task<> SafeWindowHolder::present(std::shared_ptr<ui::Window> window, NSWindow::Action onResignKey,
                                        NSWindow::Action onClose, tasks::AsyncStream<KeyOrClose> events) {
    co_await tasks::onMainActor();
    auto box = window_;
    auto onCancel = [box, window] { tasks::spawn(dismissIfHeld(box, window), [](tasks::Outcome<void>) {}); };
    if (auto previous = box->uncheckedValue()) previous->close();
    box->replace(window);
    if (window && !deps::isTesting()) window->makeKeyAndOrderFront();
    tasks::AsyncStream<KeyOrClose> own = window ? values(NSWindow::keyOrClosePublisher(window)) : finishedEvents();
    co_await tasks::withTaskCancellationHandler(
        runEvents(tasks::merge(std::move(own), std::move(events)), std::move(onResignKey), std::move(onClose)),
        std::move(onCancel));
}

tasks::Task<> SafeWindowHolder::dismiss() { return present(nullptr, [] {}, [] {}, finishedEvents()); }

bool operator==(const SafeWindowHolder& lhs, const SafeWindowHolder& rhs) {
    // One holder read twice could see a present between the reads: it is equal to itself.
    if (&lhs == &rhs) return true;
    if (lhs.id_ != rhs.id_) return false;
    return lhs.currentWindow() == rhs.currentWindow();
}

}  // namespace vx
