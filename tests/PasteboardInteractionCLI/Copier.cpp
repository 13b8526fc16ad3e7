/*
 * Makes clipboard copies on an X display from its own 1×1 windows, one connection and one
 * background thread per copier. The constructor opens the display and dresses one window per
 * application. `start` hands the copies to the thread, which, for each copy, sets
 * `_NET_ACTIVE_WINDOW` on the root, takes CLIPBOARD for that copy's window and answers selection
 * requests until the copy's pause ends. After the last copy it keeps answering until stopped.
 * `wait` and `made` read progress that the thread publishes under the shared mutex and condition
 * variable; the destructor writes the eventfd to end serving, then joins the thread.
 */
#include "PasteboardInteractionCLI/Copier.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "x11/Display.hpp"

namespace vx::test {

namespace {
using Clock = std::chrono::steady_clock;
}  // namespace

struct Copier::State {
    struct Window {
        ::Window id = None;
        bool concealed = false;
        std::string text;
    };

    // The failure callback does nothing; `serveUntil` notices a lost display by polling
    // `failure.lost()`.
    State(const std::string& display) : failure(display, [](const std::string&) {}) {}
    ~State() {
        if (stopFd >= 0) close(stopFd);
        if (dpy != nullptr) XCloseDisplay(dpy);
    }

    x11::DisplayFailure failure;
    Display* dpy = nullptr;
    // The destructor writes this eventfd once and nothing reads it, so it stays readable and every
    // later `serveUntil` returns false at once.
    int stopFd = -1;
    Atom clipboard = None;
    Atom targets = None;
    Atom utf8 = None;
    Atom concealedMarker = None;
    Atom activeWindow = None;
    std::vector<Window> windows;
    std::vector<Copy> copies;
    std::thread thread;

    mutable std::mutex mutex;
    std::condition_variable changed;
    // The number of copies whose selection ownership was requested; it rises before each copy's
    // pause, not after it.
    std::size_t made = 0;
    // Set once `run` stops copying, whether all copies were made or it was stopped early; `exited`
    // is set only after serving ends.
    bool finished = false;
    bool exited = false;

    // Answers one conversion request from the window's latest text.
    void answer(const XSelectionRequestEvent& request) {
        XSelectionEvent notify{};
        notify.type = SelectionNotify;
        notify.display = request.display;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.time = request.time;
        // Leaving the property None tells the requestor its conversion was refused: unknown owner,
        // another selection or an unsupported target.
        notify.property = None;
        const Window* window = nullptr;
        for (const auto& w : windows) {
            if (w.id == request.owner) window = &w;
        }
        // Under ICCCM, a requestor that gives no property gets the reply in a property named after
        // the target.
        const Atom property = request.property != None ? request.property : request.target;
        if (window != nullptr && request.selection == clipboard) {
            if (request.target == targets) {
                std::vector<Atom> offered{targets, utf8};
                if (window->concealed) offered.push_back(concealedMarker);
                XChangeProperty(dpy, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(offered.data()), static_cast<int>(offered.size()));
                notify.property = property;
            } else if (request.target == utf8 || (window->concealed && request.target == concealedMarker)) {
                // The marker target is answered with a fixed text, typed as UTF8_STRING like the
                // real text.
                const std::string data = request.target == utf8 ? window->text : "secret";
                XChangeProperty(dpy, request.requestor, property, utf8, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
                notify.property = property;
            }
        }
        // The notify is sent in every case, refusals included, so no requestor is left waiting for
        // an answer.
        XSendEvent(dpy, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&notify));
        XFlush(dpy);
    }

    // Serves requests until `until`; false once told to stop or the display is lost.
    bool serveUntil(Clock::time_point until) {
        for (;;) {
            // Events Xlib has already buffered never make the socket readable, so they are drained
            // before each poll.
            while (XPending(dpy) > 0) {
                XEvent event;
                XNextEvent(dpy, &event);
                if (event.type == SelectionRequest) answer(event.xselectionrequest);
            }
            if (failure.lost()) return false;
            // With 0.9 ms left, the count truncates to 0 and serving ends; with 30 ms left, poll
            // waits at most 30 ms.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            if (left <= 0) return true;
            pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {stopFd, POLLIN, 0}};
            // A failed poll, such as one interrupted by a signal, simply goes round the loop
            // again.
            if (poll(fds, 2, static_cast<int>(left)) < 0) continue;
            if (fds[1].revents != 0) return false;
            if ((fds[0].revents & (POLLHUP | POLLERR)) != 0) {
                // Reads once more from the broken connection before returning, so Xlib sees the
                // error.
                XPending(dpy);
                return false;
            }
        }
    }

    void run() {
        for (const auto& copy : copies) {
            Window& window = windows.at(copy.application);
            window.text = copy.text;
            // The active window and the ownership go out in the same flush, so clients see both
            // changes together.
            XChangeProperty(dpy, DefaultRootWindow(dpy), activeWindow, XA_WINDOW, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&window.id), 1);
            XSetSelectionOwner(dpy, clipboard, window.id, CurrentTime);
            XFlush(dpy);
            {
                std::lock_guard lock(mutex);
                ++made;
            }
            // A stop or a lost display skips the remaining copies, but `finished` is still set, so
            // `wait` returns true.
            if (!serveUntil(Clock::now() + copy.pause)) break;
        }
        {
            std::lock_guard lock(mutex);
            finished = true;
        }
        changed.notify_all();
        // Keeps serving the last texts until stopped.
        serveUntil(Clock::time_point::max());
        {
            std::lock_guard lock(mutex);
            exited = true;
        }
        changed.notify_all();
    }
};

Copier::Copier(const std::string& display, std::vector<Application> applications)
    : state_(std::make_unique<State>(display)) {
    State& s = *state_;
    s.dpy = s.failure.open();
    s.stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // The exception leaves through the constructor body; `state_` is already built, so its
    // destructor closes whichever of the two was opened.
    if (s.dpy == nullptr || s.stopFd < 0) throw std::runtime_error("Copier: cannot open the display " + display);
    s.clipboard = XInternAtom(s.dpy, "CLIPBOARD", False);
    s.targets = XInternAtom(s.dpy, "TARGETS", False);
    s.utf8 = XInternAtom(s.dpy, "UTF8_STRING", False);
    s.concealedMarker = XInternAtom(s.dpy, "x-kde-passwordManagerHint", False);
    s.activeWindow = XInternAtom(s.dpy, "_NET_ACTIVE_WINDOW", False);
    const Atom gtkId = XInternAtom(s.dpy, "_GTK_APPLICATION_ID", False);
    for (const auto& application : applications) {
        State::Window window;
        window.id = XCreateSimpleWindow(s.dpy, DefaultRootWindow(s.dpy), 0, 0, 1, 1, 0, 0, 0);
        window.concealed = application.concealed;
        XChangeProperty(s.dpy, window.id, gtkId, s.utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(application.applicationId.data()),
                        static_cast<int>(application.applicationId.size()));
        // XClassHint takes non-const char pointers, hence the copy; the same id serves as both
        // name and class.
        std::string instance = application.applicationId;
        XClassHint hint{instance.data(), instance.data()};
        XSetClassHint(s.dpy, window.id, &hint);
        s.windows.push_back(window);
    }
    // Makes sure the windows and their properties exist on the server before any copy refers to
    // them.
    XSync(s.dpy, False);
}

Copier::~Copier() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto ignored = write(state_->stopFd, &one, sizeof one);
    // Without `start` there is no thread to stop.
    if (!state_->thread.joinable()) return;
    bool exited = false;
    {
        std::unique_lock lock(state_->mutex);
        // The wait is bounded at 10 s; if it runs out, the thread is left behind.
        exited = state_->changed.wait_for(lock, std::chrono::seconds(10), [this] { return state_->exited; });
    }
    if (exited) {
        state_->thread.join();
        return;
    }
    // Stuck in Xlib: a test that waits for it would never end. Its state stays behind for it (a
    // leak the sanitizers report) and the test goes on to fail on what the copier did not do.
    std::fprintf(stderr, "Copier: the copying thread did not stop; left behind\n");
    state_->thread.detach();
    // Releasing State keeps the pointer held by the detached thread valid.
    static_cast<void>(state_.release());
}

void Copier::start(std::vector<Copy> copies) {
    state_->copies = std::move(copies);
    // The thread gets a raw pointer; the destructor either joins it or leaks State to keep that
    // pointer valid.
    state_->thread = std::thread([state = state_.get()] { state->run(); });
}

bool Copier::wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, timeout, [this] { return state_->finished; });
}

std::size_t Copier::made() const {
    std::lock_guard lock(state_->mutex);
    return state_->made;
}

}  // namespace vx::test
