#pragma once

#include <atomic>
#include <functional>
#include <string>

// Xlib's Display; its header is left out here because its macros (None, Bool, Status) leak.
struct _XDisplay;

namespace vx::x11 {

// Told, once, that the display cannot be opened or was lost; `message` is one line.
using DisplayFailureHandler = std::function<void(const std::string& message)>;

// Prints `message` as one line on stderr and ends the process with status 69 (EX_UNAVAILABLE).
// Taken once per process: a caller that comes later, on any thread, prints nothing and never
// returns (the process is ending).
[[noreturn]] void exitOnDisplayFailure(const std::string& message);

// XInitThreads, and error handlers for the whole process that never end it (Xlib's default
// ones do): failed requests are seen through return values and missing replies instead. SIGPIPE
// is ignored when it has its default action, so that a write to a lost display fails instead.
// Safe to call any number of times, from any thread.
void installHandlers();

// XOpenDisplay with a few tries: a busy server now and then drops a connection during its
// setup. `name` empty means $DISPLAY. Null when the display cannot be opened.
_XDisplay* openDisplayRetrying(const std::string& name);

// The failure state of a layer's display connections: the first failure of any of them is
// told to the handler, once; later ones are dropped. It must outlive the connections it opened.
class DisplayFailure {
public:
    // `displayName` empty means $DISPLAY; `handler` empty means exitOnDisplayFailure.
    DisplayFailure(std::string displayName, DisplayFailureHandler handler);
    DisplayFailure(const DisplayFailure&) = delete;
    DisplayFailure& operator=(const DisplayFailure&) = delete;

    // The display's name as messages show it (from $DISPLAY when none was given).
    const std::string& label() const noexcept { return label_; }
    bool lost() const noexcept { return lost_.load(); }

    // Marks the display lost and, the first time only, tells `message`.
    void fail(const std::string& message);
    // fail() with the message for a lost connection.
    void lostDisplay();

    // Installs the handlers and opens the display with retries; a lost connection is told
    // through lostDisplay(). When it cannot be opened, that is told and the result is null.
    _XDisplay* open();

private:
    static void onIOError(_XDisplay* dpy, void* self);

    std::string displayName_;
    std::string label_;
    DisplayFailureHandler handler_;
    std::atomic<bool> lost_{false};
};

}  // namespace vx::x11
