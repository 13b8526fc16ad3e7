#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "Util/Controls/Ext+Window.hpp"
#include "combine/LockProtected.hpp"
#include "tasks/AsyncStream.hpp"
#include "tasks/Task.hpp"

namespace vx {

// Keeps at most one presented window: presenting a window closes the one presented
// before, holds the new one, brings it to the front and passes its resign-key and
// will-close events to the caller's actions until the presenting task is cancelled.
// The held window is read under a lock, from any thread.
class SafeWindowHolder {
public:
    using UUID = std::array<std::uint8_t, 16>;

    SafeWindowHolder();
    virtual ~SafeWindowHolder();
    SafeWindowHolder(const SafeWindowHolder&) = delete;
    SafeWindowHolder& operator=(const SafeWindowHolder&) = delete;

    const UUID& id() const noexcept { return id_; }

    // The window held now, or none.
    virtual std::shared_ptr<ui::Window> currentWindow() const;

    // On the main actor: closes the held window, holds `window` (or none), brings it to
    // the front (not under the test runner), then runs `onResignKey` / `onClose` for each
    // event of the window and of `events` until both have ended or the task is cancelled.
    // Cancelling it closes and lets go of the window, while it is still this call's.
    virtual tasks::Task<> present(std::shared_ptr<ui::Window> window, NSWindow::Action onResignKey,
                                  NSWindow::Action onClose, tasks::AsyncStream<NSWindow::KeyOrClose> events);

    // Closes the held window and holds none.
    virtual tasks::Task<> dismiss();

    // Same id and the same window (or none on both sides).
    friend bool operator==(const SafeWindowHolder& lhs, const SafeWindowHolder& rhs);

private:
    using Box = combine::LockProtected<std::shared_ptr<ui::Window>>;
    const UUID id_;
    std::shared_ptr<Box> window_;
};

}  // namespace vx
