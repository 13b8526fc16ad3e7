#include "workspace/X11Workspace.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "workspace/Process.hpp"

// Last: the display's lock functions, for the I/O error hook. It defines min and max.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace vx::workspace {

namespace {

// Xlib's default handlers end the process; these never do. Failed requests are seen
// through their return values instead.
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

// A busy server now and then drops a connection during its setup; a few tries tell that from
// a display that is not there.
Display* openDisplayRetrying(const std::string& name) {
    for (int attempt = 1;; ++attempt) {
        if (Display* dpy = XOpenDisplay(name.empty() ? nullptr : name.c_str())) return dpy;
        if (attempt == 5) return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(10 * attempt));
    }
}

void installXHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        XInitThreads();
        XSetErrorHandler(ignoreXError);
        XSetIOErrorHandler(ignoreXIOError);
    });
}

std::string displayLabel(const std::string& name) {
    if (!name.empty()) return name;
    const char* env = std::getenv("DISPLAY");
    return env != nullptr ? env : "";
}

struct Property {
    Atom type = None;
    int format = 0;
    std::vector<unsigned char> bytes;  // format 8
    std::vector<unsigned long> values;  // format 32, one value per item
};

// `windowGone` (when given) tells a failed request, for a window that does not exist.
std::optional<Property> readProperty(Display* dpy, Window window, Atom property, bool* windowGone = nullptr) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // Window properties that name applications are short; 64 KiB is plenty.
    if (XGetWindowProperty(dpy, window, property, 0, 16384, False, AnyPropertyType, &type, &format, &count, &after,
                           &data) != Success) {
        if (windowGone != nullptr) *windowGone = true;
        return std::nullopt;
    }
    if (type == None) {
        if (data != nullptr) XFree(data);
        return std::nullopt;
    }
    Property result;
    result.type = type;
    result.format = format;
    if (data != nullptr) {
        if (format == 8) {
            result.bytes.assign(data, data + count);
        } else if (format == 32) {
            const auto* longs = reinterpret_cast<const unsigned long*>(data);
            result.values.assign(longs, longs + count);
        }
        XFree(data);
    }
    return result;
}

std::optional<std::string> textProperty(Display* dpy, Window window, Atom property, bool* windowGone = nullptr) {
    auto p = readProperty(dpy, window, property, windowGone);
    if (!p || p->format != 8) return std::nullopt;
    std::string text(p->bytes.begin(), p->bytes.end());
    while (!text.empty() && text.back() == '\0') text.pop_back();
    if (text.empty()) return std::nullopt;
    return text;
}

}  // namespace

struct X11Workspace::Connection {
    Display* display = nullptr;
    std::string name;
    DisplayFailureHandler onFailure;
    std::atomic<bool> lost{false};
    bool hasXRes = false;
    Atom activeWindow = None;
    Atom netWmPid = None;
    Atom gtkApplicationId = None;
    Atom kdeDesktopFile = None;

    void fail(const std::string& message) {
        if (lost.exchange(true)) return;
        onFailure(message);
    }

    static void onIOError(Display* dpy, void* self) {
        auto* connection = static_cast<Connection*>(self);
        connection->fail("vx: lost the X display \"" + connection->name + "\"");
        restoreLocksAfterIOError(dpy);
    }

    ~Connection() {
        if (display != nullptr) XCloseDisplay(display);
    }
};

void X11Workspace::exitOnDisplayFailure(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    // Other threads may still run; static destructors must not race them.
    _exit(69);
}

std::shared_ptr<X11Workspace> X11Workspace::create(Options options) {
    installXHandlers();
    auto connection = std::make_unique<Connection>();
    connection->name = displayLabel(options.displayName);
    connection->onFailure = options.onDisplayFailure ? std::move(options.onDisplayFailure)
                                                      : DisplayFailureHandler(&X11Workspace::exitOnDisplayFailure);
    connection->display = openDisplayRetrying(options.displayName);
    if (connection->display == nullptr) {
        connection->fail("vx: cannot open the X display \"" + connection->name + "\"");
        return nullptr;
    }
    Display* dpy = connection->display;
    XSetIOErrorExitHandler(dpy, &Connection::onIOError, connection.get());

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
    if (connection->lost) return nullptr;
    return std::shared_ptr<X11Workspace>(new X11Workspace(std::move(connection)));
}

X11Workspace::X11Workspace(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}

X11Workspace::~X11Workspace() = default;

bool X11Workspace::displayLost() const { return connection_->lost.load(); }

std::optional<RunningApplication> X11Workspace::frontmostApplication() {
    std::lock_guard lock(mutex_);
    Connection& c = *connection_;
    if (c.lost) return std::nullopt;
    Display* dpy = c.display;

    const auto active = readProperty(dpy, DefaultRootWindow(dpy), c.activeWindow);
    if (!active || active->format != 32 || active->values.empty() || active->values[0] == None) return std::nullopt;
    const auto window = static_cast<Window>(active->values[0]);

    pid_t pid = 0;
    if (c.hasXRes) {
        XResClientIdSpec spec{window, XRES_CLIENT_ID_PID_MASK};
        long count = 0;
        XResClientIdValue* ids = nullptr;
        if (XResQueryClientIds(dpy, 1, &spec, &count, &ids) == Success) {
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
    if (c.lost || pid <= 0) return std::nullopt;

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
    if (c.lost) return std::nullopt;
    return app;
}

}  // namespace vx::workspace
