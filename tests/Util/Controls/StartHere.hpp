#pragma once

#include <atomic>
#include <chrono>
#include <coroutine>
#include <memory>

#include "Util/Controls/Ext+Window.hpp"
#include "combine/Sink.hpp"
#include "dispatch/Runtime.hpp"
#include "support/qt/QtTestApplication.hpp"
#include "tasks/Task.hpp"

namespace vx::testing {

// Starts `task` on this thread now, as main-actor code would: it runs up to its first
// wait before this returns. `done` is set when it ends.
inline tasks::TaskHandle startHere(tasks::Task<> task, std::shared_ptr<std::atomic<bool>> done) {
    return tasks::detail::startDetached(
        std::move(task), [done](tasks::Outcome<void>) { done->store(true); },
        [](std::coroutine_handle<> step) { step.resume(); });
}

// Counts the window's will-close notifications, and those posted off the main thread.
struct CloseCounter {
    std::shared_ptr<std::atomic<int>> count = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> offMain = std::make_shared<std::atomic<int>>(0);
    combine::AnyCancellable handle;
    explicit CloseCounter(const std::shared_ptr<ui::Window>& window)
        : handle(NSWindow::willClosePublisher(window) |
                 combine::sink([c = count, o = offMain](const notifications::Notification&) {
                     if (!dispatch::isMainThread()) ++*o;
                     ++*c;
                 })) {}
};

// Lets queued main-queue work and Qt events run for a moment.
inline void settle() {
    execUntil([] { return false; }, std::chrono::milliseconds(20));
}

}  // namespace vx::testing
