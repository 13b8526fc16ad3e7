#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "workspace/Workspace.hpp"
#include "x11/Display.hpp"

namespace vx::desktop {

// The live workspace on an X11 desktop (EWMH). The frontmost application is the owner of
// the root window's _NET_ACTIVE_WINDOW: its pid from X-Resource (or _NET_WM_PID when the
// server cannot tell), its start time from /proc, its bundle identifier from
// _GTK_APPLICATION_ID, then _KDE_NET_WM_DESKTOP_FILE, then the class part of WM_CLASS (of type
// STRING or UTF8_STRING). The root window itself is no application. A name that cannot be read
// (the window went away meanwhile, or it is not written as names are) gives no application rather
// than an unnamed one, which would pass as not blocked.
// It has its own display connection behind a mutex, so any thread may ask.
class X11Workspace final : public Workspace {
public:
    // Told, once, that the display cannot be opened or was lost; `message` is one line.
    using DisplayFailureHandler = x11::DisplayFailureHandler;

    struct Options {
        // The display to open; empty means $DISPLAY.
        std::string displayName;
        // Empty means exitOnDisplayFailure.
        DisplayFailureHandler onDisplayFailure;
    };

    // Prints `message` as one line on stderr and ends the process with status 69 (EX_UNAVAILABLE).
    [[noreturn]] static void exitOnDisplayFailure(const std::string& message);

    // Opens the display. When it cannot be opened, the failure handler is called; should
    // it return, the result is null.
    static std::shared_ptr<X11Workspace> create(Options options = {});

    ~X11Workspace() override;
    X11Workspace(const X11Workspace&) = delete;
    X11Workspace& operator=(const X11Workspace&) = delete;

    std::optional<RunningApplication> frontmostApplication() override;

    // True once the display connection was lost; every later answer is none.
    bool displayLost() const;

    struct Connection;

private:
    explicit X11Workspace(std::unique_ptr<Connection> connection);

    mutable std::mutex mutex_;
    std::unique_ptr<Connection> connection_;
};

}  // namespace vx::desktop
