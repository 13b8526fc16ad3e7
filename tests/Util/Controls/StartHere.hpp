#pragma once

#include <atomic>
#include <chrono>
#include <coroutine>
#include <memory>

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

// Lets queued main-queue work and Qt events run for a moment.
inline void settle() {
    execUntil([] { return false; }, std::chrono::milliseconds(20));
}

}  // namespace vx::testing
