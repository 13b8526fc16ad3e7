#include "workspace/X11Workspace.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>
#include <unistd.h>

#include <vector>

#include "workspace/Process.hpp"
#include "x11/Property.hpp"

namespace vx::desktop {

namespace {

using x11::Property;

// A property of a window that names its application. Fails closed: a window that went away, or a
// property present but not as such properties are written (8-bit text, 32-bit numbers) or longer
// than any name, cannot be read, and the application it would name is not known.
struct Naming {
    enum class Read { ok, absent, unreadable };
    Read read = Read::absent;
    Property property;
};

Naming readNaming(Display* dpy, Window window, Atom property, int format) {
    Naming naming;
    unsigned long remaining = 0;
    // Window properties that name applications are short; 64 KiB is plenty.
    switch (x11::appendProperty(dpy, window, property, 16384, naming.property, remaining)) {
    case x11::PropertyRead::failed:
        naming.read = Naming::Read::unreadable;
        break;
    case x11::PropertyRead::absent:
        break;
    case x11::PropertyRead::ok:
        naming.read = naming.property.format == format && remaining == 0 ? Naming::Read::ok : Naming::Read::unreadable;
        break;
    }
    return naming;
}

// The text of an 8-bit property without the zero bytes that end it; empty when it is empty.
std::string text(const Property& property) {
    std::string text = property.bytes;
    while (!text.empty() && text.back() == '\0') text.pop_back();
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
    Atom utf8String = None;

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
    connection->utf8String = XInternAtom(dpy, "UTF8_STRING", False);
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

    const auto active = readNaming(dpy, DefaultRootWindow(dpy), c.activeWindow, 32);
    if (active.read != Naming::Read::ok || active.property.values.empty()) return std::nullopt;
    const auto window = static_cast<Window>(active.property.values[0]);
    // The root window is the desktop itself: no application is active.
    if (window == None || window == DefaultRootWindow(dpy)) return std::nullopt;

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
        const auto claimed = readNaming(dpy, window, c.netWmPid, 32);
        if (claimed.read == Naming::Read::ok && !claimed.property.values.empty()) {
            const auto value = claimed.property.values[0];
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
    // The first name the window gives, in this order. WM_CLASS is "instance\0class\0", of type
    // STRING or, from some toolkits, UTF8_STRING. A name that cannot be read (the window went away
    // meanwhile, or it is not written as names are) leaves the application unknown rather than
    // unnamed: an unnamed one would pass as not blocked.
    for (const Atom property : {c.gtkApplicationId, c.kdeDesktopFile, static_cast<Atom>(XA_WM_CLASS)}) {
        const auto naming = readNaming(dpy, window, property, 8);
        if (naming.read == Naming::Read::unreadable) return std::nullopt;
        if (naming.read == Naming::Read::absent) continue;
        std::string name = text(naming.property);
        if (property == XA_WM_CLASS) {
            if (naming.property.type != XA_STRING && naming.property.type != c.utf8String) return std::nullopt;
            const auto end = name.find('\0');
            name = end == std::string::npos ? std::string() : name.substr(end + 1);
            name = name.substr(0, name.find('\0'));
        }
        if (!name.empty()) {
            app.bundleIdentifier = std::move(name);
            break;
        }
    }
    if (c.lost()) return std::nullopt;
    return app;
}

}  // namespace vx::desktop
