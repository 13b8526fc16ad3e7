#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/xvfb/ChildProcess.hpp"

struct _XDisplay;

namespace vx::test {

// A private Xvfb server on a free display, chosen by the server itself (-displayfd),
// reachable only through its local socket (-nolisten tcp). It stops when destroyed.
// Tests that need X start one of these; they never skip when Xvfb is missing, they fail.
class Xvfb {
public:
    // Starts Xvfb with `extraArgs` added (e.g. {"-extension", "X-Resource"}).
    // Throws std::runtime_error when the server does not come up within a few seconds.
    explicit Xvfb(std::vector<std::string> extraArgs = {});
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    // ":N", for XOpenDisplay or DISPLAY.
    const std::string& displayName() const noexcept { return displayName_; }
    pid_t pid() const noexcept;
    // Ends the server at once (SIGKILL) and reaps it, so that clients see the display go.
    void kill();

private:
    std::unique_ptr<ChildProcess> server_;
    std::string displayName_;
};

// XOpenDisplay with a few tries: a busy Xvfb now and then drops a connection during its setup.
// Null when the display cannot be opened. (Display is struct _XDisplay; Xlib's header is left
// out here because its macros clash with GoogleTest's.)
_XDisplay* openDisplay(const std::string& name);

// Path of the x11-clipboard-client test program.
std::string clipboardClientPath();

// Starts the clipboard client on `display` with `args` and waits for its "ready" line.
// Throws std::runtime_error when it does not become ready.
std::unique_ptr<ChildProcess> startClipboardClient(const std::string& display, std::vector<std::string> args);

// The clipboard owners of a real desktop: the tools scripts and terminal users copy with, and an
// application of a toolkit (tools/qt-clipboard-owner).
enum class DesktopOwner { xclip, xsel, qt };
const char* nameOf(DesktopOwner owner);

// Starts `owner` on `display` owning CLIPBOARD with the text in `textFile`, and returns once the
// clipboard has a new owner. Throws std::runtime_error when it does not take the clipboard in time.
std::unique_ptr<ChildProcess> startDesktopOwner(const std::string& display, DesktopOwner owner,
                                                const std::string& textFile);

}  // namespace vx::test
