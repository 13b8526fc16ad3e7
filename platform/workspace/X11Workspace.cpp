#include "workspace/X11Workspace.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <unistd.h>

#include <vector>

#include "workspace/Process.hpp"
#include "x11/Property.hpp"

namespace vx::desktop {

namespace {

using x11::Property;

// `windowGone` (when given) tells a failed request, for a window that does not exist.
std::optional<Property> readProperty(Display* dpy, Window window, Atom property, bool* windowGone = nullptr) {
    Property result;
    unsigned long remaining = 0;
    // Window properties that name applications are short; 64 KiB is plenty.
    switch (x11::appendProperty(dpy, window, property, 16384, result, remaining)) {
    case x11::PropertyRead::failed:
        if (windowGone != nullptr) *windowGone = true;
        return std::nullopt;
    case x11::PropertyRead::absent:
        return std::nullopt;
    case x11::PropertyRead::ok:
        break;
    }
    return result;
}

std::optional<std::string> textProperty(Display* dpy, Window window, Atom property, bool* windowGone = nullptr) {
    auto p = readProperty(dpy, window, property, windowGone);
    if (!p || p->format != 8) return std::nullopt;
    std::string text = std::move(p->bytes);
    while (!text.empty() && text.back() == '\0') text.pop_back();
    if (text.empty()) return std::nullopt;
    return text;
}

}  // namespace

struct X11Workspace::Connection {
    Connection(std::string displayName, DisplayFailureHandler handler)
        : failure(std::move(displayName), std::move(handler)) {}
    ~Connection() {
        if (display != nullptr) XCloseDisplay(display);
    }

    x11::DisplayFailure failure;
    Display* display = nullptr;
    bool hasXRes = false;
    Atom activeWindow = None;
    Atom netWmPid = None;
    Atom gtkApplicationId = None;
    Atom kdeDesktopFile = None;

    bool lost() const { return failure.lost(); }
};

void X11Workspace::exitOnDisplayFailure(const std::string& message) { x11::exitOnDisplayFailure(message); }

std::shared_ptr<X11Workspace> X11Workspace::create(Options options) {
    auto connection = std::make_unique<Connection>(std::move(options.displayName), std::move(options.onDisplayFailure));
    connection->display = connection->failure.open();
    if (connection->display == nullptr) return nullptr;
    Display* dpy = connection->display;

    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    // Client ids (and with them pids) came with X-Resource 1.2.
    connection->hasXRes = XResQueryExtension(dpy, &eventBase, &errorBase) &&
                          XResQueryVersion(dpy, &major, &minor) && (major > 1 || (major == 1 && minor >= 2));
    connection->activeWindow = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
    connection->netWmPid = XInternAtom(dpy, "_NET_WM_PID", False);
    connection->gtkApplicationId = XInternAtom(dpy, "_GTK_APPLICATION_ID", False);
    connection->kdeDesktopFile = XInternAtom(dpy, "_KDE_NET_WM_DESKTOP_FILE", False);
    if (connection->lost()) return nullptr;
    return std::shared_ptr<X11Workspace>(new X11Workspace(std::move(connection)));
}

X11Workspace::X11Workspace(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}

X11Workspace::~X11Workspace() = default;

bool X11Workspace::displayLost() const { return connection_->lost(); }

std::optional<RunningApplication> X11Workspace::frontmostApplication() {
    std::lock_guard lock(mutex_);
    Connection& c = *connection_;
    if (c.lost()) return std::nullopt;
    Display* dpy = c.display;

    const auto active = readProperty(dpy, DefaultRootWindow(dpy), c.activeWindow);
    if (!active || active->format != 32 || active->values.empty() || active->values[0] == None) return std::nullopt;
    const auto window = static_cast<Window>(active->values[0]);

    pid_t pid = 0;
    if (c.hasXRes) {
        XResClientIdSpec wanted{window, XRES_CLIENT_ID_PID_MASK};
        long count = 0;
        XResClientIdValue* ids = nullptr;
        if (XResQueryClientIds(dpy, 1, &wanted, &count, &ids) == Success) {
            for (long i = 0; i < count && pid <= 0; ++i) {
                if (ids[i].spec.mask & XRES_CLIENT_ID_PID_MASK) pid = XResGetClientPid(&ids[i]);
            }
            XResClientIdsDestroy(count, ids);
        }
    }
    if (pid <= 0) {
        // Only when the server cannot tell: the property is the client's own claim.
        const auto claimed = readProperty(dpy, window, c.netWmPid);
        if (claimed && claimed->format == 32 && !claimed->values.empty()) {
            const auto value = claimed->values[0];
            if (value > 0 && value <= 0x7fffffffUL) pid = static_cast<pid_t>(value);
        }
    }
    if (c.lost() || pid <= 0) return std::nullopt;

    // A process that is gone cannot be named; no application is better than a wrong one.
    const auto start = processStartTime(pid);
    if (!start) return std::nullopt;

    RunningApplication app;
    app.processIdentifier = pid;
    app.startTime = *start;
    bool windowGone = false;
    app.bundleIdentifier = textProperty(dpy, window, c.gtkApplicationId, &windowGone);
    // The root may still name a window that was destroyed; its client may live on.
    if (windowGone) return std::nullopt;
    if (!app.bundleIdentifier) app.bundleIdentifier = textProperty(dpy, window, c.kdeDesktopFile);
    if (!app.bundleIdentifier) {
        XClassHint hint{nullptr, nullptr};
        if (XGetClassHint(dpy, window, &hint) != 0) {
            if (hint.res_class != nullptr && hint.res_class[0] != '\0') app.bundleIdentifier = hint.res_class;
            if (hint.res_name != nullptr) XFree(hint.res_name);
            if (hint.res_class != nullptr) XFree(hint.res_class);
        }
    }
    if (c.lost()) return std::nullopt;
    return app;
}

}  // namespace vx::desktop
