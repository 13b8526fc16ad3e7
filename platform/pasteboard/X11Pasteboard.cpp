#include "pasteboard/X11Pasteboard.hpp"

#include <pthread.h>
#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <unordered_set>

#include "pasteboard/IncomingText.hpp"
#include "x11/Property.hpp"
#include "x11/SelectionServer.hpp"

namespace vx::pasteboard {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::array<std::string_view, 8> metaTargets{"TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS",
                                                      "DELETE", "INCR", "INSERT_SELECTION", "INSERT_PROPERTY"};
constexpr std::array<std::string_view, 3> plainTextTargets{"UTF8_STRING", "text/plain;charset=utf-8", "STRING"};
constexpr std::string_view passwordManagerHint = "x-kde-passwordManagerHint";

// Property reads in pieces of this many 32-bit units.
constexpr long propertyChunkUnits = 1 << 18;
// No owner offers more types than this; a TARGETS answer listing more distinct atoms is hostile.
constexpr std::size_t maxDistinctTargets = 4096;

// No owner's types have names this long in all (an atom's name may be 64 KiB); a list whose
// names take more is hostile.
constexpr std::size_t maxTargetNameBytes = std::size_t{1} << 20;
// Names are asked for this many at a time, so that a hostile list costs at most one batch of
// replies beyond that.
constexpr std::size_t atomNameBatch = 128;

// The names of `atoms`, asked in batches through XCB on the same connection; none when they are
// longer in all than maxTargetNameBytes. An atom the server does not know has no name: an unknown
// type, skipped. Not through XGetAtomNames: after an error it files the later names under the
// wrong atoms in the connection's atom cache, and every later XInternAtom on it answers wrongly.
std::optional<std::vector<std::string>> atomNames(Display* display, const std::vector<Atom>& atoms) {
    xcb_connection_t* connection = XGetXCBConnection(display);
    std::vector<std::string> names;
    names.reserve(atoms.size());
    std::size_t bytes = 0;
    std::vector<xcb_get_atom_name_cookie_t> cookies;
    for (std::size_t start = 0; start < atoms.size() && bytes <= maxTargetNameBytes; start += atomNameBatch) {
        cookies.clear();
        for (std::size_t i = start; i < std::min(atoms.size(), start + atomNameBatch); ++i) {
            cookies.push_back(xcb_get_atom_name(connection, static_cast<xcb_atom_t>(atoms[i])));
        }
        for (const auto cookie : cookies) {
            if (bytes > maxTargetNameBytes) {
                xcb_discard_reply(connection, cookie.sequence);
                continue;
            }
            xcb_generic_error_t* error = nullptr;
            xcb_get_atom_name_reply_t* reply = xcb_get_atom_name_reply(connection, cookie, &error);
            std::free(error);
            if (reply == nullptr) continue;
            const auto length = static_cast<std::size_t>(xcb_get_atom_name_name_length(reply));
            bytes += length;
            if (bytes <= maxTargetNameBytes) names.emplace_back(xcb_get_atom_name_name(reply), length);
            std::free(reply);
        }
    }
    if (bytes > maxTargetNameBytes) return std::nullopt;
    return names;
}

}  // namespace

struct X11Pasteboard::Watcher {
    Display* display = nullptr;
    int eventBase = 0;
    Atom clipboard = None;
    // Readers change `fence` on this window; its PropertyNotify follows every selection event
    // the server sent before the change.
    Window fenceWindow = None;
    Atom fence = None;
    int stopFd = -1;
    // Wakes the thread to take CLIPBOARD for a write.
    int takeFd = -1;
    // Our own window for owning CLIPBOARD, and what answers the conversions.
    Window ownerWindow = None;
    std::unique_ptr<x11::SelectionServer> server;
    Atom utf8 = None;
    Atom textPlain = None;

    ~Watcher() {
        server.reset();
        if (display != nullptr) XCloseDisplay(display);
        if (stopFd >= 0) close(stopFd);
        if (takeFd >= 0) close(takeFd);
    }
};

struct X11Pasteboard::Reader {
    // tooLarge: the answer holds more than maxBytes; reading stopped there.
    enum class Outcome { ok, refused, timedOut, lost, tooLarge };

    Display* display = nullptr;
    x11::DisplayFailure* failure = nullptr;
    // The pasteboard's change count: an answer from an owner that has since changed is void.
    const std::atomic<std::int64_t>* changeCount = nullptr;
    std::chrono::milliseconds timeout{500};
    std::size_t maxBytes = 0;
    Window window = None;
    Atom clipboard = None;
    Atom targets = None;
    Atom incr = None;
    Atom fence = None;
    Atom stamp = None;
    // Replies rotate over several properties, so that a late answer to an abandoned
    // conversion never lands where the current one is expected.
    std::array<Atom, 8> properties{};
    std::size_t nextProperty = 0;

    ~Reader() {
        if (display != nullptr) XCloseDisplay(display);
    }

    bool lost() const { return failure->lost(); }

    struct Match {
        Window window;
        int type;
        Atom selection;
        Atom target;
        Atom property;
    };

    static Bool matches(Display*, XEvent* event, XPointer arg) {
        const auto* m = reinterpret_cast<const Match*>(arg);
        if (event->type != m->type || event->xany.window != m->window) return False;
        if (m->type == SelectionNotify) {
            const auto& s = event->xselection;
            return s.selection == m->selection && s.target == m->target &&
                   (s.property == m->property || s.property == None);
        }
        return event->xproperty.atom == m->property && event->xproperty.state == PropertyNewValue;
    }

    // Waits for an event that `match` accepts, until `deadline`, a change of the pasteboard
    // (its owner is no longer the one asked: a vanished owner costs no time-out) or the loss
    // of the display.
    bool waitFor(Match& match, XEvent& event, Clock::time_point deadline, Window owner, std::int64_t& count) {
        const int fd = ConnectionNumber(display);
        for (;;) {
            if (XCheckIfEvent(display, &event, &Reader::matches, reinterpret_cast<XPointer>(&match))) return true;
            if (lost()) return false;
            if (const auto now = changeCount->load(std::memory_order_acquire); now != count) {
                // The count may tell of changes from before the conversion only now; ask the server.
                count = now;
                if (XGetSelectionOwner(display, clipboard) != owner) return false;
                continue;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return false;
            pollfd p{fd, POLLIN, 0};
            // The change count is watched on another connection; look at it now and then.
            const int r = poll(&p, 1, static_cast<int>(std::min<long long>(left, 20)));
            if (r < 0 && errno != EINTR) return false;
            if (r > 0) {
                XPending(display);  // reads what arrived; a closed connection is told through the handler
                if ((p.revents & (POLLHUP | POLLERR)) && !lost()) failure->lostDisplay();
            }
        }
    }

    // The server's time now, from a zero-length append to our own window; CurrentTime when it
    // does not come in time.
    Time serverTime() {
        XChangeProperty(display, window, stamp, XA_STRING, 8, PropModeAppend, nullptr, 0);
        XFlush(display);
        const auto deadline = Clock::now() + timeout;
        const int fd = ConnectionNumber(display);
        XEvent event;
        while (!lost()) {
            if (XCheckIfEvent(display, &event, &Reader::isStamp, reinterpret_cast<XPointer>(this))) {
                return event.xproperty.time;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) break;
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(std::min<long long>(left, 20))) > 0) XPending(display);
        }
        return CurrentTime;
    }

    static Bool isStamp(Display*, XEvent* event, XPointer arg) {
        const auto* self = reinterpret_cast<const Reader*>(arg);
        return event->type == PropertyNotify && event->xproperty.window == self->window &&
               event->xproperty.atom == self->stamp;
    }

    // Forgets events left over from earlier, abandoned conversions.
    void drain() { drain(window); }
    void drain(Window of) {
        XEvent event;
        while (XCheckTypedWindowEvent(display, of, PropertyNotify, &event)) {
        }
        while (XCheckTypedWindowEvent(display, of, SelectionNotify, &event)) {
        }
    }

    // What an answer is read into, piece by piece as it comes, so that only what it yields is kept.
    struct Sink {
        virtual ~Sink() = default;
        // Takes one piece; anything but ok ends the read with that outcome.
        virtual Outcome take(const x11::PropertyPiece& piece) = 0;
    };

    // The type and format of an answer, from its first piece on: an owner that changes them
    // midway gives no answer.
    struct Shape {
        unsigned long type = None;
        int format = 0;
    };

    void remove(Atom property) {
        XDeleteProperty(display, window, property);
        XFlush(display);
    }

    // Reads the whole property, whose first piece is `first`, into `sink` and deletes it.
    Outcome readProperty(Atom property, Sink& sink, Shape& shape, x11::PropertyPiece& first) {
        x11::PropertyPiece next;
        x11::PropertyPiece* piece = &first;
        long offset = 0;
        Outcome outcome = Outcome::ok;
        for (;;) {
            if (shape.format == 0) {
                shape = {piece->type, piece->format};
            } else if (piece->type != shape.type || piece->format != shape.format) {
                outcome = Outcome::refused;
                break;
            }
            outcome = sink.take(*piece);
            if (outcome != Outcome::ok || piece->remaining == 0 || piece->items == 0) break;
            offset += piece->units();
            const auto read = x11::readPropertyPiece(display, window, property, offset, propertyChunkUnits, next);
            if (read != x11::PropertyRead::ok) {
                outcome = lost() ? Outcome::lost : Outcome::refused;
                break;
            }
            piece = &next;
        }
        remove(property);
        return outcome;
    }

    // Converts CLIPBOARD to `target` and reads the answer into `sink`. The time-out counts only
    // time in which the owner makes no progress: from the request to its answer, and from each
    // chunk of an INCR transfer to the next, so a steady owner is never cut off and one that stops
    // costs one time-out.
    Outcome convert(Atom target, Sink& sink) {
        if (lost()) return Outcome::lost;
        const Atom property = properties[nextProperty++ % properties.size()];
        auto count = changeCount->load(std::memory_order_acquire);
        const Window owner = XGetSelectionOwner(display, clipboard);
        if (owner == None) return lost() ? Outcome::lost : Outcome::refused;
        drain();
        XDeleteProperty(display, window, property);
        XConvertSelection(display, clipboard, target, property, window, CurrentTime);
        XFlush(display);

        XEvent event;
        Match notify{window, SelectionNotify, clipboard, target, property};
        if (!waitFor(notify, event, Clock::now() + timeout, owner, count)) {
            return lost() ? Outcome::lost : Outcome::timedOut;
        }
        if (event.xselection.property == None) return Outcome::refused;
        x11::PropertyPiece first;
        switch (x11::readPropertyPiece(display, window, property, 0, propertyChunkUnits, first)) {
        case x11::PropertyRead::failed:
            return lost() ? Outcome::lost : Outcome::refused;
        case x11::PropertyRead::absent:
            return Outcome::refused;
        case x11::PropertyRead::ok:
            break;
        }
        if (first.type != incr) {
            Shape shape;
            return readProperty(property, sink, shape, first);
        }

        // INCR: deleting the announcement asks for the first chunk; each chunk arrives as a new
        // value, and an empty one ends the transfer. The announced size is a lower bound of the
        // whole, and owners differ in how they give it (xclip gives no item at all): a size beyond
        // maxBytes drops the text at once, and anything else is read under the same limits.
        const bool tooLarge = first.format == 32 && first.items > 0 &&
                              (*reinterpret_cast<const unsigned long*>(first.data()) & 0xFFFFFFFFul) > maxBytes;
        bool ended = false;
        const Outcome outcome =
            transfer(property, target, sink, owner, count, tooLarge ? Outcome::tooLarge : Outcome::ok, ended);
        // An owner left in the middle of its transfer goes on writing chunks to our window
        // whenever it sees a property deleted there; a window of our own no longer exists for it.
        if (!ended) renewWindow();
        return outcome;
    }

    // Takes the chunks of an INCR transfer into `sink` until the empty one (`ended`), the
    // owner's silence for a time-out, or its change. Once the text is refused or too large
    // (`verdict`), the rest is still taken, and dropped: an owner left in the middle of its
    // transfer serves no one else (xclip), or ends at the first chunk it cannot write (xclip
    // and xsel), and the user's copy would be lost to every application.
    Outcome transfer(Atom property, Atom target, Sink& sink, Window owner, std::int64_t& count, Outcome verdict,
                     bool& ended) {
        struct Discard final : Sink {
            Outcome take(const x11::PropertyPiece&) override { return Outcome::ok; }
        } discard;
        remove(property);
        XEvent event;
        Match chunk{window, PropertyNotify, clipboard, target, property};
        Shape shape;
        auto progress = Clock::now();
        for (;;) {
            if (!waitFor(chunk, event, progress + timeout, owner, count)) {
                return lost() ? Outcome::lost : Outcome::timedOut;
            }
            x11::PropertyPiece piece;
            const auto read = x11::readPropertyPiece(display, window, property, 0, propertyChunkUnits, piece);
            if (read == x11::PropertyRead::failed) return lost() ? Outcome::lost : Outcome::refused;
            if (read == x11::PropertyRead::absent) continue;  // a stale notification for a value already taken
            if (piece.items == 0 && piece.remaining == 0) {
                // The empty chunk ends the transfer, whatever type it is given.
                remove(property);
                ended = true;
                return verdict;
            }
            const Outcome got = readProperty(property, verdict == Outcome::ok ? sink : discard, shape, piece);
            if (verdict == Outcome::ok) verdict = got;
            progress = Clock::now();
        }
    }

    void renewWindow() {
        if (lost()) return;
        const Window old = window;
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(display, window, PropertyChangeMask);
        XDestroyWindow(display, old);
        // Nothing more comes for the old window; what came is forgotten.
        XSync(display, False);
        drain(old);
    }

    // Text in 8-bit items: STRING is Latin-1, any other type but ATOM is read as UTF-8.
    struct TextSink final : Sink {
        explicit TextSink(std::size_t maxBytes) : maxBytes(maxBytes) {}
        Outcome take(const x11::PropertyPiece& piece) override {
            if (piece.format != 8 || piece.type == XA_ATOM) return Outcome::refused;
            if (!text) {
                text.emplace(piece.type == XA_STRING ? IncomingText::Encoding::latin1 : IncomingText::Encoding::utf8,
                             maxBytes);
            }
            const std::string_view bytes(reinterpret_cast<const char*>(piece.data()), piece.items);
            return text->append(bytes) ? Outcome::ok : Outcome::tooLarge;
        }
        std::size_t maxBytes;
        std::optional<IncomingText> text;
    };

    // A list of atoms: of type ATOM (some owners say TARGETS) in 32-bit items. Each atom is kept
    // once, in the order of its first mention, so a list costs what it can yield, not what it
    // repeats; one of more distinct atoms than any owner offers is hostile, and none.
    struct AtomSink final : Sink {
        AtomSink(Atom targetsType, std::size_t maxBytes) : targetsType(targetsType), maxBytes(maxBytes) {}
        Outcome take(const x11::PropertyPiece& piece) override {
            if (piece.format != 32 || (piece.type != XA_ATOM && piece.type != targetsType)) return Outcome::refused;
            bytes += piece.size();
            if (bytes > maxBytes) return Outcome::tooLarge;
            const auto* items = reinterpret_cast<const unsigned long*>(piece.data());
            for (unsigned long i = 0; i < piece.items; ++i) {
                const Atom atom = items[i] & 0xFFFFFFFFul;
                if (atom == None || !seen.insert(atom).second) continue;
                atoms.push_back(atom);
                if (atoms.size() > maxDistinctTargets) return Outcome::refused;
            }
            return Outcome::ok;
        }
        Atom targetsType;
        std::size_t maxBytes;
        std::size_t bytes = 0;
        std::vector<Atom> atoms;
        std::unordered_set<Atom> seen;
    };

    // Returns none when the target is refused, the owner does not answer in time or the text is
    // larger than maxBytes; `final` tells the last two, so that no further conversion is tried.
    std::optional<std::string> text(Atom target, bool& final) {
        TextSink sink(maxBytes);
        const Outcome outcome = convert(target, sink);
        final = outcome == Outcome::timedOut || outcome == Outcome::lost || outcome == Outcome::tooLarge;
        if (outcome != Outcome::ok || !sink.text) return std::nullopt;
        return std::move(*sink.text).finish();
    }

    // The distinct atoms the owner lists in TARGETS, or none when they cannot be read.
    std::optional<std::vector<Atom>> targetAtoms() {
        AtomSink sink(targets, maxBytes);
        if (convert(targets, sink) != Outcome::ok) return std::nullopt;
        return std::move(sink.atoms);
    }

    // `known`: names of our own, interned as needed; any other name is only looked up, as an
    // atom nobody has named cannot be offered, and arbitrary names must not grow the server's table.
    std::optional<std::string> textOfFirst(std::initializer_list<std::string_view> names, bool known = true) {
        for (const auto name : names) {
            const Atom target = XInternAtom(display, std::string(name).c_str(), known ? False : True);
            if (target == None) continue;
            bool final = false;
            auto result = text(target, final);
            if (result || final) return result;
        }
        return std::nullopt;
    }
};

void X11Pasteboard::exitOnDisplayFailure(const std::string& message) { x11::exitOnDisplayFailure(message); }

std::vector<Type> X11Pasteboard::typesFromTargets(const std::vector<std::string>& targets) {
    std::vector<Type> types;
    // Looked up rather than searched for, as a list may name thousands of types. The views are of
    // `targets` and of constants, which outlive this call.
    std::unordered_set<std::string_view> added;
    auto add = [&](std::string_view type) {
        if (added.insert(type).second) types.emplace_back(type);
    };
    for (const auto& target : targets) {
        if (target.empty() || std::find(metaTargets.begin(), metaTargets.end(), target) != metaTargets.end()) continue;
        if (target == passwordManagerHint) {
            add(concealedType);
            continue;
        }
        if (std::find(plainTextTargets.begin(), plainTextTargets.end(), target) != plainTextTargets.end()) {
            add(plainTextType);
        }
        add(target);
    }
    return types;
}

std::shared_ptr<X11Pasteboard> X11Pasteboard::create(Options options) {
    auto failure =
        std::make_shared<x11::DisplayFailure>(std::move(options.displayName), std::move(options.onDisplayFailure));

    auto reader = std::make_unique<Reader>();
    reader->failure = failure.get();
    reader->timeout = options.conversionTimeout;
    reader->maxBytes = options.maxReadBytes;
    reader->display = failure->open();
    if (reader->display == nullptr) return nullptr;
    auto watcher = std::make_unique<Watcher>();
    watcher->display = failure->open();
    if (watcher->display == nullptr) return nullptr;

    Display* dpy = reader->display;
    reader->window = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(dpy, reader->window, PropertyChangeMask);
    reader->clipboard = XInternAtom(dpy, "CLIPBOARD", False);
    reader->targets = XInternAtom(dpy, "TARGETS", False);
    reader->incr = XInternAtom(dpy, "INCR", False);
    reader->fence = XInternAtom(dpy, "VX_CLIPBOARD_FENCE", False);
    reader->stamp = XInternAtom(dpy, "VX_CLIPBOARD_STAMP", False);
    for (std::size_t i = 0; i < reader->properties.size(); ++i) {
        reader->properties[i] = XInternAtom(dpy, ("VX_CLIPBOARD_" + std::to_string(i)).c_str(), False);
    }

    Display* wdpy = watcher->display;
    int errorBase = 0;
    if (!XFixesQueryExtension(wdpy, &watcher->eventBase, &errorBase)) {
        failure->fail("vx: the X display \"" + failure->label() + "\" lacks the XFIXES extension");
        return nullptr;
    }
    int major = 0;
    int minor = 0;
    XFixesQueryVersion(wdpy, &major, &minor);
    watcher->clipboard = XInternAtom(wdpy, "CLIPBOARD", False);
    XFixesSelectSelectionInput(wdpy, DefaultRootWindow(wdpy), watcher->clipboard,
                               XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
    watcher->fenceWindow = XCreateSimpleWindow(wdpy, DefaultRootWindow(wdpy), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(wdpy, watcher->fenceWindow, PropertyChangeMask);
    watcher->fence = XInternAtom(wdpy, "VX_CLIPBOARD_FENCE", False);
    watcher->ownerWindow = XCreateSimpleWindow(wdpy, DefaultRootWindow(wdpy), 0, 0, 1, 1, 0, 0, 0);
    watcher->server = std::make_unique<x11::SelectionServer>(wdpy, watcher->clipboard);
    watcher->utf8 = XInternAtom(wdpy, "UTF8_STRING", False);
    watcher->textPlain = XInternAtom(wdpy, "text/plain;charset=utf-8", False);
    // Every change after create() returns is counted.
    XSync(wdpy, False);
    XSync(dpy, False);
    // A clipboard that already holds something counts as changed once, so that a reader starting
    // from 0 sees what is there.
    const std::int64_t initialChangeCount = XGetSelectionOwner(dpy, reader->clipboard) != None ? 1 : 0;
    watcher->stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    watcher->takeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (failure->lost() || watcher->stopFd < 0 || watcher->takeFd < 0) return nullptr;

    return std::shared_ptr<X11Pasteboard>(
        new X11Pasteboard(std::move(failure), std::move(reader), std::move(watcher), initialChangeCount));
}

X11Pasteboard::X11Pasteboard(std::shared_ptr<x11::DisplayFailure> failure, std::unique_ptr<Reader> reader,
                             std::unique_ptr<Watcher> watcher, std::int64_t initialChangeCount)
    : changeCount_(initialChangeCount),
      failure_(std::move(failure)),
      reader_(std::move(reader)),
      watcher_(std::move(watcher)) {
    reader_->changeCount = &changeCount_;
    watcherThread_ = std::thread([this] {
        ::pthread_setname_np(::pthread_self(), "vx.x11-watch");
        watch();
    });
}

X11Pasteboard::~X11Pasteboard() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto ignored = write(watcher_->stopFd, &one, sizeof one);
    watcherThread_.join();
}

bool X11Pasteboard::displayLost() const { return failure_->lost(); }

ChangeWatch X11Pasteboard::watchChangeCount(std::int64_t seen, std::function<void()> onChange) {
    return changeWaiters_->add(changeCount_, seen, std::move(onChange));
}

void X11Pasteboard::watch() {
    if (watchEvents()) return;
    // The display is gone, but the pasteboard may live on for the rest of the process (a client
    // that must survive the loss keeps it): the thread stays until the destructor joins it, so no
    // thread is ever left finished and unjoined.
    pollfd stop{watcher_->stopFd, POLLIN, 0};
    while (poll(&stop, 1, -1) < 0 && errno == EINTR) {
    }
}

bool X11Pasteboard::watchEvents() {
    Display* dpy = watcher_->display;
    const int notifyType = watcher_->eventBase + XFixesSelectionNotify;
    pollfd fds[3] = {{ConnectionNumber(dpy), POLLIN, 0}, {watcher_->stopFd, POLLIN, 0}, {watcher_->takeFd, POLLIN, 0}};
    for (;;) {
        bool changed = false;
        if (fds[2].revents & POLLIN) {
            std::uint64_t ignored = 0;
            [[maybe_unused]] const auto n = read(watcher_->takeFd, &ignored, sizeof ignored);
            takeOwnership();
        }
        while (XPending(dpy) > 0) {
            XEvent event;
            XNextEvent(dpy, &event);
            if (event.type == notifyType &&
                reinterpret_cast<XFixesSelectionNotifyEvent&>(event).selection == watcher_->clipboard) {
                changeCount_.fetch_add(1, std::memory_order_acq_rel);
                changed = true;
            } else if (event.type == PropertyNotify && event.xproperty.window == watcher_->fenceWindow &&
                       event.xproperty.atom == watcher_->fence) {
                {
                    std::lock_guard lock(fenceMutex_);
                    ++fencesSeen_;
                }
                fenceSeen_.notify_all();
            } else if (event.type == SelectionRequest && event.xselectionrequest.owner == watcher_->ownerWindow) {
                answer(event);
            } else if (event.type == SelectionClear && event.xselectionclear.window == watcher_->ownerWindow) {
                // Another owner took CLIPBOARD; a clear from before our latest take is stale.
                std::lock_guard lock(offerMutex_);
                if (event.xselectionclear.time == CurrentTime || event.xselectionclear.time >= ownedSince_) {
                    owned_ = false;
                    offer_ = Offer{};
                    watcher_->server->abandonTransfers();
                }
            } else if (event.type == PropertyNotify) {
                watcher_->server->handlePropertyNotify(event);
            }
        }
        if (changed) changeWaiters_->notify();
        if (failure_->lost()) {
            std::lock_guard lock(offerMutex_);
            takePending_ = false;
            taken_.notify_all();
            return false;
        }
        for (auto& fd : fds) fd.revents = 0;
        if (poll(fds, 3, -1) < 0 && errno != EINTR) return false;
        if (fds[1].revents & POLLIN) return true;
        if ((fds[0].revents & (POLLHUP | POLLERR)) && XPending(dpy) == 0 && !failure_->lost()) {
            failure_->lostDisplay();
            return false;
        }
    }
}

void X11Pasteboard::takeOwnership() {
    Display* dpy = watcher_->display;
    std::lock_guard lock(offerMutex_);
    if (!takePending_) return;
    XSetSelectionOwner(dpy, watcher_->clipboard, watcher_->ownerWindow, ownedSince_);
    owned_ = XGetSelectionOwner(dpy, watcher_->clipboard) == watcher_->ownerWindow;
    if (!owned_) offer_ = Offer{};
    takePending_ = false;
    taken_.notify_all();
}

void X11Pasteboard::answer(const XEvent& request) {
    Offer offer;
    unsigned long since = CurrentTime;
    {
        std::lock_guard lock(offerMutex_);
        if (owned_) {
            if (request.xselectionrequest.target == XA_STRING && offer_.text && !offer_.latin1) {
                offer_.latin1 = std::make_shared<const std::string>(x11::toLatin1(*offer_.text));
            }
            offer = offer_;
        }
        since = ownedSince_;
    }
    const Atom utf8 = watcher_->utf8;
    const Atom textPlain = watcher_->textPlain;
    watcher_->server->answer(request, offer.targets, since,
                             [&](unsigned long target) -> std::optional<x11::SelectionServer::Data> {
                                 if (!offer.text) return std::nullopt;
                                 if (target == utf8 || target == textPlain) return x11::SelectionServer::Data{target, offer.text};
                                 if (target == XA_STRING) return x11::SelectionServer::Data{XA_STRING, offer.latin1};
                                 return std::nullopt;
                             });
}

bool X11Pasteboard::takeLocked(std::vector<Type> types, std::optional<std::string> text) {
    if (failure_->lost()) return false;
    Reader& r = *reader_;
    // The targets of each type: the read side's naming reversed.
    Offer offer;
    for (auto& type : types) {
        if (std::find(offer.types.begin(), offer.types.end(), type) != offer.types.end()) continue;
        if (type == plainTextType) {
            for (const auto target : plainTextTargets) offer.targets.push_back(XInternAtom(r.display, std::string(target).c_str(), False));
        } else {
            const std::string name = type == concealedType ? std::string(passwordManagerHint) : type;
            offer.targets.push_back(XInternAtom(r.display, name.c_str(), False));
        }
        offer.types.push_back(std::move(type));
    }
    if (text) offer.text = std::make_shared<const std::string>(std::move(*text));
    const Time now = r.serverTime();
    {
        std::unique_lock lock(offerMutex_);
        offer_ = std::move(offer);
        ownedSince_ = now;
        takePending_ = true;
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = write(watcher_->takeFd, &one, sizeof one);
        taken_.wait_for(lock, r.timeout, [&] { return !takePending_ || failure_->lost(); });
        takePending_ = false;
    }
    // The count has risen for our take before a write returns.
    fenceLocked();
    std::lock_guard lock(offerMutex_);
    return owned_;
}

std::int64_t X11Pasteboard::clearContents() {
    std::lock_guard lock(readMutex_);
    takeLocked({}, std::nullopt);
    return changeCount();
}

std::int64_t X11Pasteboard::declareTypes(const std::vector<Type>& types) {
    std::lock_guard lock(readMutex_);
    takeLocked(types, std::nullopt);
    return changeCount();
}

bool X11Pasteboard::writeObjects(const std::vector<std::string>& strings) {
    if (strings.empty()) return false;
    std::lock_guard lock(readMutex_);
    std::vector<Type> types;
    {
        std::lock_guard offerLock(offerMutex_);
        if (owned_) types = offer_.types;
    }
    types.emplace_back(plainTextType);
    return takeLocked(std::move(types), strings.back());
}

void X11Pasteboard::fenceLocked() {
    if (failure_->lost()) return;
    const long value = static_cast<long>(++fencesSent_);
    XChangeProperty(reader_->display, watcher_->fenceWindow, reader_->fence, XA_INTEGER, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&value), 1);
    XFlush(reader_->display);
    std::unique_lock lock(fenceMutex_);
    // The display's loss ends the watcher without a notification; look again now and then.
    const auto deadline = Clock::now() + reader_->timeout;
    while (fencesSeen_ < fencesSent_ && !failure_->lost() && Clock::now() < deadline) {
        fenceSeen_.wait_for(lock, std::chrono::milliseconds(20));
    }
}

std::optional<std::string> X11Pasteboard::string(std::string_view type) {
    std::lock_guard lock(readMutex_);
    if (failure_->lost()) return std::nullopt;
    std::optional<std::string> text;
    if (type == plainTextType) {
        text = reader_->textOfFirst({plainTextTargets[0], plainTextTargets[1], plainTextTargets[2]});
    } else if (type == concealedType) {
        text = reader_->textOfFirst({concealedType, passwordManagerHint});
    } else {
        text = reader_->textOfFirst({type}, false);
    }
    fenceLocked();
    return text;
}

std::optional<std::vector<Type>> X11Pasteboard::types() {
    std::lock_guard lock(readMutex_);
    return typesLocked();
}

std::optional<std::vector<Type>> X11Pasteboard::typesLocked() {
    // The count tells of every change before the read once the watcher has caught up.
    fenceLocked();
    const auto count = changeCount();
    if (typesRead_.changeCount == count) return typesRead_.types;
    Reader& r = *reader_;
    std::optional<std::vector<Type>> types;
    if (const auto atoms = r.targetAtoms()) {
        const auto names = atomNames(r.display, *atoms);
        if (names && !r.lost()) types = typesFromTargets(*names);
    }
    fenceLocked();
    // Kept unless the owner changed meanwhile, or has not declared its types yet (an empty list).
    if (changeCount() == count && !(types && types->empty())) typesRead_ = {count, types};
    return types;
}

std::optional<ItemList> X11Pasteboard::pasteboardItems() {
    std::lock_guard lock(readMutex_);
    if (failure_->lost()) return std::nullopt;
    const Window owner = XGetSelectionOwner(reader_->display, reader_->clipboard);
    if (failure_->lost()) return std::nullopt;
    if (owner == None) {
        fenceLocked();
        return ItemList{};
    }
    // Types that cannot be read give no items, never an item that claims to have none: what they
    // might have held (a password manager's mark) is unknown.
    auto types = typesLocked();
    if (!types || failure_->lost()) return std::nullopt;
    return ItemList{std::make_shared<const Item>(std::move(*types))};
}

}  // namespace vx::pasteboard
