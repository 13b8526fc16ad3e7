#include "x11/Display.hpp"

#include <X11/Xlib.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

// Last: the display's lock functions, for the I/O error hook. It defines min and max.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace vx::x11 {

namespace {

int ignoreXError(Display*, XErrorEvent*) { return 0; }
int ignoreXIOError(Display*) { return 0; }

// Xlib expects its I/O error hooks never to return: before calling them it takes the display's
// user lock and drops its internal lock. When a hook returns (the failure handler may, in tests),
// both are put back as the interrupted call expects them, so that it unlocks a held lock and
// another thread can still close the display.
void restoreLocksAfterIOError(Display* dpy) {
    XUnlockDisplay(dpy);
    LockDisplay(dpy);
}

std::string displayLabel(const std::string& name) {
    if (!name.empty()) return name;
    const char* env = std::getenv("DISPLAY");
    return env != nullptr ? env : "";
}

// On a Wayland session only XWayland gives an X display, and what Wayland-native applications copy
// never reaches the X11 clipboard: the line says so, since that is what a user there needs to know.
std::string cannotOpenMessage(const std::string& label) {
    std::string message = "vx: cannot open the X display \"" + label + "\"";
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (wayland != nullptr && *wayland != '\0') {
        message += " (a Wayland session): the helper needs an X display (XWayland); Wayland-native clipboards are not read";
    }
    return message;
}

}  // namespace

void exitOnDisplayFailure(const std::string& message) {
    // Each layer has its own connections and notices the loss on its own: the first to get here
    // speaks for the process, the others wait for the exit.
    static std::atomic<bool> taken{false};
    if (taken.exchange(true)) {
        for (;;) pause();
    }
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    // Other threads may still run; static destructors must not race them.
    _exit(69);
}

void installHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        XInitThreads();
        XSetErrorHandler(ignoreXError);
        XSetIOErrorHandler(ignoreXIOError);
        // A write to a server that went away raises SIGPIPE, whose default action ends the process
        // before Xlib sees the failed write: ignored, the write fails and the loss is told like any
        // other. A handler someone else installed stays.
        struct sigaction current {};
        if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) signal(SIGPIPE, SIG_IGN);
    });
}

Display* openDisplayRetrying(const std::string& name) {
    for (int attempt = 1;; ++attempt) {
        if (Display* dpy = XOpenDisplay(name.empty() ? nullptr : name.c_str())) return dpy;
        if (attempt == 5) return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(10 * attempt));
    }
}

DisplayFailure::DisplayFailure(std::string displayName, DisplayFailureHandler handler)
    : displayName_(std::move(displayName)),
      label_(displayLabel(displayName_)),
      handler_(handler ? std::move(handler) : DisplayFailureHandler(&exitOnDisplayFailure)) {}

void DisplayFailure::fail(const std::string& message) {
    if (lost_.exchange(true)) return;
    handler_(message);
}

void DisplayFailure::lostDisplay() { fail("vx: lost the X display \"" + label_ + "\""); }

Display* DisplayFailure::open() {
    installHandlers();
    Display* dpy = openDisplayRetrying(displayName_);
    if (dpy == nullptr) {
        fail(cannotOpenMessage(label_));
        return nullptr;
    }
    XSetIOErrorExitHandler(dpy, &DisplayFailure::onIOError, this);
    return dpy;
}

void DisplayFailure::onIOError(Display* dpy, void* self) {
    static_cast<DisplayFailure*>(self)->lostDisplay();
    restoreLocksAfterIOError(dpy);
}

}  // namespace vx::x11
