/*
 * Starts a private Xvfb server and helper programs that own the clipboard for X11 tests, each as a
 * ChildProcess that is stopped when destroyed. The server reports the display it picked on its
 * stdout pipe. startClipboardClient waits for the client's "ready" line. startDesktopOwner watches
 * the CLIPBOARD owner on its own connection until the new program has taken it.
 */
#include "support/xvfb/Xvfb.hpp"

#include <signal.h>

#include <stdexcept>
#include <thread>

#include "x11/Display.hpp"

// Last: Xlib's macros clash with other headers.
#include <X11/Xlib.h>

namespace vx::test {

Xvfb::Xvfb(std::vector<std::string> extraArgs) {
    // The server writes the display number it picked to fd 1, our pipe.
    std::vector<std::string> argv{"/usr/bin/Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "320x240x24"};
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    server_ = std::make_unique<ChildProcess>(std::move(argv));
    // The server writes the display number and a newline, e.g. "1", which becomes ":1". No line
    // means the server ended or did not answer within 15 seconds.
    const auto number = server_->readLine(std::chrono::seconds(15));
    if (!number || number->empty()) {
        // Resetting stops and reaps the server before the throw, so a failed start leaves no
        // process behind.
        server_.reset();
        throw std::runtime_error("Xvfb did not start (is the xvfb package installed?)");
    }
    displayName_ = ":" + *number;
}

Xvfb::~Xvfb() = default;

pid_t Xvfb::pid() const noexcept { return server_ ? server_->pid() : -1; }

void Xvfb::kill() {
    if (!server_) return;
    server_->signal(SIGKILL);
    // The wait reaps it, so the later stop() in the destructor does nothing more.
    server_->wait();
}

_XDisplay* openDisplay(const std::string& name) { return x11::openDisplayRetrying(name); }

std::string clipboardClientPath() { return VX_X11_CLIPBOARD_CLIENT; }

std::unique_ptr<ChildProcess> startClipboardClient(const std::string& display, std::vector<std::string> args) {
    std::vector<std::string> argv{clipboardClientPath(), "--display", display};
    argv.insert(argv.end(), args.begin(), args.end());
    auto child = std::make_unique<ChildProcess>(std::move(argv));
    if (!child->waitForLine("ready")) throw std::runtime_error("x11-clipboard-client did not become ready");
    return child;
}

const char* nameOf(DesktopOwner owner) {
    switch (owner) {
    case DesktopOwner::xclip:
        return "xclip";
    case DesktopOwner::xsel:
        return "xsel";
    case DesktopOwner::qt:
        return "qt";
    }
    // Reached only for a value outside the three named ones.
    return "?";
}

std::unique_ptr<ChildProcess> startDesktopOwner(const std::string& display, DesktopOwner owner,
                                                const std::string& textFile) {
    Display* dpy = openDisplay(display);
    if (dpy == nullptr) throw std::runtime_error("cannot open the display " + display);
    const Atom clipboard = XInternAtom(dpy, "CLIPBOARD", False);
    // The owner before the start is recorded, so an owner left from earlier does not count as the
    // new program taking the clipboard.
    const Window before = XGetSelectionOwner(dpy, clipboard);
    std::vector<std::string> argv;
    switch (owner) {
    case DesktopOwner::xclip:
        // -quiet keeps it in the foreground, where it can be stopped.
        argv = {"/usr/bin/xclip", "-selection", "clipboard", "-quiet", "-i", textFile};
        break;
    case DesktopOwner::xsel:
        // sh hands textFile to the script as $0, which feeds xsel's input from it; exec replaces
        // the shell, so the ChildProcess pid and its signals reach xsel itself.
        argv = {"/bin/sh", "-c", "exec /usr/bin/xsel --clipboard --input --nodetach <\"$0\"", textFile};
        break;
    case DesktopOwner::qt:
        argv = {VX_QT_CLIPBOARD_OWNER, textFile};
        break;
    }
    auto child = std::make_unique<ChildProcess>(std::move(argv), std::vector<std::string>{"DISPLAY=" + display},
                                                ChildProcess::StandardError::withStandardOutput);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    Window now = before;
    // Polls every 5 ms for up to 10 seconds; None means the clipboard has no owner at all, which
    // also counts as not yet taken.
    while ((now == before || now == None) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        now = XGetSelectionOwner(dpy, clipboard);
    }
    // The connection is closed before the result is judged, so it is released on both outcomes.
    XCloseDisplay(dpy);
    if (now == before || now == None) {
        throw std::runtime_error(std::string(nameOf(owner)) + " did not take the clipboard");
    }
    return child;
}

}  // namespace vx::test
