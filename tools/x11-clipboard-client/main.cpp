// x11-clipboard-client: owns the X11 CLIPBOARD with a given text, dresses its window like an
// application and makes it the active window. Used by the tests and the demo; see --help.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "x11/Display.hpp"
#include "x11/SelectionServer.hpp"

namespace {

// Printed on --help to stdout, and after every usage error to stderr.
const char* const usage = R"(usage: x11-clipboard-client [options]

Owns the X11 CLIPBOARD selection, prints "ready" on stdout once it does, and serves
conversions until it is told to exit (SIGTERM, SIGINT, --exit-after) or the display goes.

Display and window:
  --display NAME            X display (default: $DISPLAY)
  --gtk-application-id ID   set _GTK_APPLICATION_ID on the window
  --kde-desktop-file NAME   set _KDE_NET_WM_DESKTOP_FILE on the window
  --wm-class INSTANCE,CLASS set WM_CLASS on the window (type STRING)
  --wm-class-utf8 INSTANCE,CLASS
                            set WM_CLASS on the window with type UTF8_STRING
  --net-wm-pid PID|self     set _NET_WM_PID on the window (default: not set)
  --no-activate             do not make the window the root's _NET_ACTIVE_WINDOW
  --activate-root           make the root window itself the root's _NET_ACTIVE_WINDOW
  --no-own                  do not take the selection (only the window and activation)

Clipboard contents:
  --text TEXT               the text (UTF-8), default "hello"
  --text-hex HEX            the text as raw bytes in hex, served as they are (e.g. invalid UTF-8)
  --large-text N            a text of N bytes: byte i is "A-Za-z0-9+/"[i % 64], except that
                            every 64th byte (i % 64 == 63) is a newline
  --fill-text N HEX         a text of N bytes repeating the bytes HEX, served as they are
  --poke OFFSET:HEX         overwrite the text's bytes at OFFSET with HEX, served as they are
                            (repeatable; after the text options)
  --text-format 32          serve the text targets in 32-bit items (four bytes of text each)
  --text-targets LIST       comma separated text targets to offer, any of UTF8_STRING,
                            text/plain;charset=utf-8, STRING (Latin-1; other characters
                            become '?'); default all three
  --no-text                 offer no text target (e.g. with --target image/png)
  --target NAME             offer one more target (repeatable); its data is the text
                            "data:NAME" with type NAME
  --incr-chunk BYTES        data larger than this goes by INCR in chunks of this size
                            (default 65536)
  --chunk-delay-ms MS       send each INCR chunk only MS milliseconds after the requestor asks
  --abandon-after-ms MS     forget an INCR transfer that took no chunk for MS milliseconds at
                            the next answer (default 30000)
  --targets-repeat N        TARGETS lists its targets with the last one repeated up to N items
  --targets-distinct N      TARGETS also lists N distinct targets of no use ("vx-target-1", ...)
  --target-name-bytes N     the names of --targets-distinct's targets are N bytes long, padded
                            in the middle so that they differ only at their ends

Behaviour:
  --targets-delay-ms MS     answer TARGETS only after MS milliseconds
  --no-answer               never answer any conversion request
  --fail-after N KIND       answer the first N conversion requests; the later ones fail as KIND:
                              slow        answered only after 1.5 s
                              refused     refused (property None)
                              wrong-type  answered with a 16-bit INTEGER
                              gone        not answered: the client exits
  --vanish-mid-transfer     exit right after the first chunk of an INCR transfer
  --hostile KIND            answer as a faulty owner would, one of:
                              targets-bad-atom     TARGETS lists an atom id the server does not know
                              targets-format-8     TARGETS in 8-bit items
                              targets-format-16    TARGETS in 16-bit items
                              targets-type-string  TARGETS of type STRING (32-bit items)
                              text-type-atom       the text targets answer atoms (type ATOM)
                              empty-replies        TARGETS and the text targets answer 0 items
                              incr-size-0          INCR transfers announce size 0
                              vanish-after-targets exit right after answering TARGETS
  --clear                   set the CLIPBOARD owner to None, print "ready" and exit
  --exit-after SECONDS      exit after SECONDS (fractions allowed)
  --help                    this text
)";

// A negative abandonAfterMs, failAfter or exitAfter means the option was not given. textFormat is
// only 8 or 32.
struct Options {
    std::string display;
    std::optional<std::string> gtkApplicationId;
    std::optional<std::string> kdeDesktopFile;
    std::optional<std::string> wmClass;
    bool wmClassUtf8 = false;
    bool activateRoot = false;
    int textFormat = 8;
    long chunkDelayMs = 0;
    // When negative, the selection server's own setting is left as it is.
    long abandonAfterMs = -1;
    unsigned long targetsRepeat = 0;
    unsigned long targetsDistinct = 0;
    std::size_t targetNameBytes = 0;
    long failAfter = -1;
    std::string failure;
    std::optional<long> netWmPid;
    bool activate = true;
    bool own = true;
    std::string text = "hello";
    // True once the text came from --text-hex, --fill-text or --poke: STRING then serves the bytes
    // unchanged instead of converting them to Latin-1.
    bool rawText = false;
    std::vector<std::string> textTargets{"UTF8_STRING", "text/plain;charset=utf-8", "STRING"};
    std::vector<std::string> extraTargets;
    std::size_t incrChunk = 65536;
    long targetsDelayMs = 0;
    bool noAnswer = false;
    bool vanishMidTransfer = false;
    std::string hostile;
    bool clear = false;
    double exitAfter = -1;
};

// Exit status 64 for any command-line mistake, with the whole usage text after the message.
[[noreturn]] void usageError(const std::string& message) {
    std::fprintf(stderr, "x11-clipboard-client: %s\n%s", message.c_str(), usage);
    std::exit(64);
}

// Empty parts are dropped: "a,,b," gives {a, b} and "" gives nothing. Because the loop runs while
// start <= size, a last part after the final comma is still read.
std::vector<std::string> splitCommas(const std::string& list) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= list.size()) {
        const auto comma = list.find(',', start);
        const auto part = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!part.empty()) parts.push_back(part);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return parts;
}

// Two digits per byte, each pair parsed by strtol in base 16, which must consume both characters.
// "41ff" gives the bytes 0x41 and 0xff.
std::string fromHex(const std::string& hex) {
    if (hex.size() % 2 != 0) usageError("--text-hex needs an even number of digits");
    std::string bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        char* end = nullptr;
        const std::string pair = hex.substr(i, 2);
        const long value = std::strtol(pair.c_str(), &end, 16);
        if (end != pair.c_str() + 2) usageError("--text-hex: not hex: " + pair);
        bytes.push_back(static_cast<char>(value));
    }
    return bytes;
}

std::string largeText(std::size_t n) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text(n, '\0');
    // For n = 130, bytes 0 to 62 are the alphabet, byte 63 is a newline, 64 to 126 repeat the
    // alphabet, 127 is a newline, and 128 and 129 are 'A' and 'B'.
    for (std::size_t i = 0; i < n; ++i) text[i] = (i % 64 == 63) ? '\n' : alphabet[i % 64];
    return text;
}

// Options apply in order, and later ones override earlier ones. Each text option replaces the
// whole text, while --poke edits the current one, so pokes must follow the text option they
// modify. value() advances i past the option's argument.
Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usageError(arg + " needs a value");
            return argv[++i];
        };
        auto number = [&](const std::string& text) -> long {
            char* end = nullptr;
            const long n = std::strtol(text.c_str(), &end, 10);
            // Rejects empty text and trailing characters. Callers clamp negatives to 0 (or 1 for
            // --incr-chunk).
            if (text.empty() || *end != '\0') usageError(arg + ": not a number: " + text);
            return n;
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(usage, stdout);
            std::exit(0);
        } else if (arg == "--display") {
            o.display = value();
        } else if (arg == "--gtk-application-id") {
            o.gtkApplicationId = value();
        } else if (arg == "--kde-desktop-file") {
            o.kdeDesktopFile = value();
        } else if (arg == "--wm-class" || arg == "--wm-class-utf8") {
            o.wmClass = value();
            o.wmClassUtf8 = arg == "--wm-class-utf8";
        } else if (arg == "--activate-root") {
            o.activateRoot = true;
        } else if (arg == "--net-wm-pid") {
            const auto v = value();
            // self means this process's own pid.
            o.netWmPid = v == "self" ? static_cast<long>(getpid()) : number(v);
        } else if (arg == "--no-activate") {
            o.activate = false;
        } else if (arg == "--no-own") {
            o.own = false;
        } else if (arg == "--text") {
            o.text = value();
            o.rawText = false;
        } else if (arg == "--text-hex") {
            o.text = fromHex(value());
            o.rawText = true;
        } else if (arg == "--large-text") {
            // A negative size is clamped to 0 and gives an empty text.
            o.text = largeText(static_cast<std::size_t>(std::max(0L, number(value()))));
            o.rawText = false;
        } else if (arg == "--fill-text") {
            const auto n = static_cast<std::size_t>(std::max(0L, number(value())));
            const std::string pattern = fromHex(value());
            if (pattern.empty()) usageError("--fill-text needs at least one byte");
            // n = 5 with the pattern "abcd" (bytes 0xab, 0xcd) gives ab cd ab cd ab.
            o.text.assign(n, '\0');
            for (std::size_t i = 0; i < n; ++i) o.text[i] = pattern[i % pattern.size()];
            o.rawText = true;
        } else if (arg == "--poke") {
            const auto v = value();
            const auto colon = v.find(':');
            if (colon == std::string::npos) usageError("--poke needs OFFSET:HEX");
            const auto offset = static_cast<std::size_t>(std::max(0L, number(v.substr(0, colon))));
            const std::string bytes = fromHex(v.substr(colon + 1));
            // The bytes must lie wholly inside the current text: on the default "hello", 3:4142
            // fits but 4:4142 is refused.
            if (offset + bytes.size() > o.text.size()) usageError("--poke: beyond the text");
            o.text.replace(offset, bytes.size(), bytes);
            o.rawText = true;
        } else if (arg == "--text-format") {
            o.textFormat = static_cast<int>(number(value()));
            if (o.textFormat != 8 && o.textFormat != 32) usageError("--text-format: 8 or 32");
        } else if (arg == "--chunk-delay-ms") {
            o.chunkDelayMs = std::max(0L, number(value()));
        } else if (arg == "--abandon-after-ms") {
            o.abandonAfterMs = std::max(0L, number(value()));
        } else if (arg == "--targets-repeat") {
            o.targetsRepeat = static_cast<unsigned long>(std::max(0L, number(value())));
        } else if (arg == "--targets-distinct") {
            o.targetsDistinct = static_cast<unsigned long>(std::max(0L, number(value())));
        } else if (arg == "--target-name-bytes") {
            o.targetNameBytes = static_cast<std::size_t>(std::max(0L, number(value())));
        } else if (arg == "--fail-after") {
            // Takes two values, the count and then the kind.
            o.failAfter = std::max(0L, number(value()));
            o.failure = value();
            static const char* const failures[] = {"slow", "refused", "wrong-type", "gone"};
            if (std::find(std::begin(failures), std::end(failures), o.failure) == std::end(failures)) {
                usageError("--fail-after: unknown kind " + o.failure);
            }
        } else if (arg == "--text-targets") {
            o.textTargets = splitCommas(value());
        } else if (arg == "--no-text") {
            o.textTargets.clear();
        } else if (arg == "--target") {
            o.extraTargets.push_back(value());
        } else if (arg == "--incr-chunk") {
            // At least 1, so chunks always make progress.
            o.incrChunk = static_cast<std::size_t>(std::max(1L, number(value())));
        } else if (arg == "--targets-delay-ms") {
            o.targetsDelayMs = std::max(0L, number(value()));
        } else if (arg == "--no-answer") {
            o.noAnswer = true;
        } else if (arg == "--vanish-mid-transfer") {
            o.vanishMidTransfer = true;
        } else if (arg == "--hostile") {
            o.hostile = value();
            static const char* const kinds[] = {"targets-bad-atom", "targets-format-8",   "targets-format-16",
                                                "targets-type-string", "text-type-atom", "empty-replies",
                                                "incr-size-0",       "vanish-after-targets"};
            if (std::find(std::begin(kinds), std::end(kinds), o.hostile) == std::end(kinds)) {
                usageError("--hostile: unknown kind " + o.hostile);
            }
        } else if (arg == "--clear") {
            o.clear = true;
        } else if (arg == "--exit-after") {
            const auto v = value();
            char* end = nullptr;
            o.exitAfter = std::strtod(v.c_str(), &end);
            // Fractions are allowed; negatives, empty text and trailing characters are not.
            if (v.empty() || *end != '\0' || o.exitAfter < 0) usageError("--exit-after: not a number of seconds: " + v);
        } else {
            usageError("unknown option " + arg);
        }
    }
    return o;
}

// Self-pipe: the signal handler only writes a byte, and serve's poll watches the read end to stop.
// The pipe is non-blocking, so a full pipe never stalls the handler.
int signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto ignored = write(signalPipe[1], &byte, 1);
}

// Replaces Xlib's default handler, which would end the process, so a failing request, such as a
// write to a requestor window that is gone, leaves the client serving.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

// The longest sleep of the event loop between looks at Xlib's own queue.
constexpr int maxSleepMs = 20;

// A request held back until due and then answered normally; used for --targets-delay-ms and the
// slow failure.
struct PendingAnswer {
    XSelectionRequestEvent request;
    std::chrono::steady_clock::time_point due;
};

class Client {
public:
    // o_ is declared before server_, so o_.incrChunk is already set when server_ is built. The
    // text is moved out of o_, leaving o_.text empty from here on.
    Client(Options options, Display* dpy)
        : o_(std::move(options)), dpy_(dpy), server_(dpy, XInternAtom(dpy, "CLIPBOARD", False), o_.incrChunk) {
        // Made once and shared by every answer, so that a large text is never copied to serve it
        // (32-bit items take whole groups of four bytes).
        std::string text = std::move(o_.text);
        // Rounds up to whole 32-bit items: 5 bytes become 8, with three NULs added.
        if (o_.textFormat == 32) text.resize((text.size() + 3) / 4 * 4, '\0');
        text_ = std::make_shared<const std::string>(std::move(text));
        clipboard_ = atom("CLIPBOARD");
        targets_ = atom("TARGETS");
        utf8_ = atom("UTF8_STRING");
        if (o_.vanishMidTransfer) {
            // Flushes the chunk to the server and then leaves at once with _exit, skipping any
            // cleanup.
            server_.setAfterChunk([this] {
                XSync(dpy_, False);
                _exit(0);
            });
        }
        if (o_.hostile == "incr-size-0") server_.setAnnouncedIncrSize(0);
        if (o_.abandonAfterMs >= 0) server_.setAbandonedAfter(std::chrono::milliseconds(o_.abandonAfterMs));
        window_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 1, 1, 0, 0, 0);
        // serverTime waits for a PropertyNotify on this window, which needs this mask.
        XSelectInput(dpy_, window_, PropertyChangeMask);
        // Owners name their targets up front, as they list them in TARGETS.
        for (const auto& t : o_.textTargets) atom(t);
        for (const auto& t : o_.extraTargets) atom(t);
        // Names are "vx-target-" plus the number, padded with x up to targetNameBytes. With 16
        // bytes and i = 7, the 10-byte prefix becomes 15 bytes of "vx-target-xxxxx" and then "7".
        // Names already that long stay unpadded, and all are interned in one call.
        if (o_.targetsDistinct > 0) {
            std::vector<std::string> names;
            for (unsigned long i = 1; i <= o_.targetsDistinct; ++i) {
                // Padded in the middle, so that names differ only at their ends.
                const std::string number = std::to_string(i);
                std::string name = "vx-target-";
                if (name.size() + number.size() < o_.targetNameBytes) {
                    name.resize(o_.targetNameBytes - number.size(), 'x');
                }
                names.push_back(name + number);
            }
            std::vector<char*> raw;
            for (auto& name : names) raw.push_back(name.data());
            uselessTargets_.resize(names.size());
            XInternAtoms(dpy_, raw.data(), static_cast<int>(raw.size()), False, uselessTargets_.data());
        }
    }

    // With only_if_exists False, an unknown name is created rather than giving None.
    Atom atom(const std::string& name) { return XInternAtom(dpy_, name.c_str(), False); }

    // Sets the identifying properties on our own window, then publishes it (or the root) as the
    // root's active window so that readers of _NET_ACTIVE_WINDOW find this client.
    void dressWindow() {
        if (o_.gtkApplicationId) setText("_GTK_APPLICATION_ID", *o_.gtkApplicationId);
        if (o_.kdeDesktopFile) setText("_KDE_NET_WM_DESKTOP_FILE", *o_.kdeDesktopFile);
        if (o_.wmClass) {
            // WM_CLASS is "instance\0class\0".
            const auto comma = o_.wmClass->find(',');
            // "inst,cls" gives "inst\0cls\0", and a value without a comma is used for both halves:
            // "app" gives "app\0app\0".
            std::string value = comma == std::string::npos ? *o_.wmClass + '\0' + *o_.wmClass
                                                           : o_.wmClass->substr(0, comma) + '\0' +
                                                                 o_.wmClass->substr(comma + 1);
            value.push_back('\0');
            XChangeProperty(dpy_, window_, XA_WM_CLASS, o_.wmClassUtf8 ? utf8_ : XA_STRING, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(value.data()), static_cast<int>(value.size()));
        }
        if (o_.netWmPid) {
            // Xlib takes 32-bit property items as longs, so the pid is passed as a long.
            const long pid = *o_.netWmPid;
            XChangeProperty(dpy_, window_, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&pid), 1);
        }
        if (o_.activate) {
            // Passed as a long too, for the same format-32 reason.
            const long window = static_cast<long>(o_.activateRoot ? DefaultRootWindow(dpy_) : window_);
            XChangeProperty(dpy_, DefaultRootWindow(dpy_), atom("_NET_ACTIVE_WINDOW"), XA_WINDOW, 32,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(&window), 1);
        }
    }

    // A server timestamp, from a zero-length append to our own window.
    Time serverTime() {
        // Appending zero bytes leaves the property unchanged but still makes a PropertyNotify
        // stamped with the server's time. XWindowEvent blocks until that event arrives and leaves
        // other events queued.
        const Atom stamp = atom("VX_CLIENT_TIMESTAMP");
        XChangeProperty(dpy_, window_, stamp, XA_STRING, 8, PropModeAppend, nullptr, 0);
        XEvent event;
        XWindowEvent(dpy_, window_, PropertyChangeMask, &event);
        return event.xproperty.time;
    }

    bool takeOwnership() {
        // A real server time rather than CurrentTime. It is kept in ownedSince_ and handed to
        // every server_.answer call.
        ownedSince_ = serverTime();
        XSetSelectionOwner(dpy_, clipboard_, window_, ownedSince_);
        // Success is read back from the server, since another client may own the selection with a
        // later time.
        return XGetSelectionOwner(dpy_, clipboard_) == window_;
    }

    void clear() {
        // XSync makes sure the change reaches the server before main closes the display and exits.
        XSetSelectionOwner(dpy_, clipboard_, None, CurrentTime);
        XSync(dpy_, False);
    }

    // Runs until a signal, the deadline or the display ends it.
    void serve(std::optional<std::chrono::steady_clock::time_point> deadline) {
        // Each pass drains Xlib's queue, answers due held requests, replays due chunk events,
        // flushes, then sleeps in poll for at most 20 ms or until the next due time. It returns on
        // a signal byte, the deadline, a poll error other than EINTR, or a hangup or error on the
        // X socket.
        const int xfd = ConnectionNumber(dpy_);
        for (;;) {
            while (XPending(dpy_) > 0) {
                XEvent event;
                XNextEvent(dpy_, &event);
                handle(event);
            }
            const auto now = std::chrono::steady_clock::now();
            for (auto it = pending_.begin(); it != pending_.end();) {
                if (it->due <= now) {
                    answer(it->request);
                    it = pending_.erase(it);
                } else {
                    ++it;
                }
            }
            // Every chunk gets the same delay added to a monotonic now, so due times rise along
            // the vector and checking the front suffices.
            while (!delayedChunks_.empty() && delayedChunks_.front().due <= now) {
                server_.handlePropertyNotify(delayedChunks_.front().event);
                delayedChunks_.erase(delayedChunks_.begin());
            }
            XFlush(dpy_);
            // Xlib can hold events it has already taken off the socket (seen under load: a request
            // that waited, unanswered, until a signal woke the loop); poll() cannot see those.
            // Take them first, and never sleep long on the socket alone.
            if (XEventsQueued(dpy_, QueuedAfterReading) > 0) continue;
            // next is the earliest of the deadline and the due times. With the deadline 500 ms
            // away and an answer due in 7 ms, poll sleeps 7 ms; a due time already past clamps to
            // 0 and poll returns at once.
            auto next = deadline;
            for (const auto& p : pending_) next = next ? std::min(*next, p.due) : p.due;
            for (const auto& d : delayedChunks_) next = next ? std::min(*next, d.due) : d.due;
            int timeout = maxSleepMs;
            if (next) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*next - now).count();
                // The deadline is checked only here, after queued events and due work of this pass
                // are handled.
                if (deadline && *deadline <= now) return;
                timeout = static_cast<int>(std::clamp<long long>(left, 0, maxSleepMs));
            }
            pollfd fds[2] = {{xfd, POLLIN, 0}, {signalPipe[0], POLLIN, 0}};
            const int r = poll(fds, 2, timeout);
            // EINTR (a signal arriving during poll) just loops; the byte the handler wrote then
            // ends the loop on the next poll.
            if (r < 0 && errno != EINTR) return;
            // The byte is never read: any signal ends serving.
            if (fds[1].revents & POLLIN) return;
            if (fds[0].revents & (POLLHUP | POLLERR)) return;
        }
    }

private:
    void setText(const char* name, const std::string& value) {
        XChangeProperty(dpy_, window_, atom(name), utf8_, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(value.data()), static_cast<int>(value.size()));
    }

    // --no-answer swallows every request. With --fail-after, every request counts, TARGETS
    // included: with 2 refused, requests 1 and 2 are answered and the third onwards refused.
    // TARGETS delays apply only to requests not failed.
    void handle(const XEvent& event) {
        if (event.type == SelectionRequest) {
            if (o_.noAnswer) return;
            const auto& request = event.xselectionrequest;
            // requests_ only increases when --fail-after is set, thanks to the short-circuit.
            if (o_.failAfter >= 0 && ++requests_ > o_.failAfter) {
                fail(request);
                return;
            }
            if (request.target == targets_ && o_.targetsDelayMs > 0) {
                pending_.push_back({request, std::chrono::steady_clock::now() +
                                                 std::chrono::milliseconds(o_.targetsDelayMs)});
                return;
            }
            answer(request);
        } else if (event.type == PropertyNotify) {
            // Every PropertyNotify that reaches here, chunk-related or not, is delayed or passed
            // straight to server_.
            if (o_.chunkDelayMs > 0) {
                delayedChunks_.push_back({event, std::chrono::steady_clock::now() +
                                                     std::chrono::milliseconds(o_.chunkDelayMs)});
            } else {
                server_.handlePropertyNotify(event);
            }
        }
    }

    // A conversion past --fail-after's count, failing as its kind says.
    void fail(const XSelectionRequestEvent& request) {
        // gone leaves without any answer, after flushing. A slow request is queued for 1.5 s and
        // then answered normally by serve, not failed again.
        if (o_.failure == "gone") {
            XSync(dpy_, False);
            _exit(0);
        } else if (o_.failure == "slow") {
            pending_.push_back({request, std::chrono::steady_clock::now() + std::chrono::milliseconds(1500)});
            return;
        }
        XEvent event{};
        event.xselectionrequest = request;
        if (o_.failure == "refused") {
            server_.notify(event, None);
        } else {
            // wrong-type: four bytes of 0x01 typed INTEGER in 16-bit format, that is two 16-bit
            // items.
            server_.answerWith(event, vx::x11::SelectionServer::Data{
                                          XA_INTEGER, std::make_shared<const std::string>(4, '\1'), 16});
        }
    }

    // TARGETS as --targets-repeat and --targets-distinct make it.
    void answerLongTargets(const XSelectionRequestEvent& request, const std::vector<unsigned long>& targets) {
        // TARGETS first, then text and extra target atoms, then the useless ones, padded by
        // repeating the last up to targetsRepeat. Targets [A, B] with a repeat of 5 give [TARGETS,
        // A, B, B, B]. Each atom is stored as a 4-byte item.
        std::vector<std::uint32_t> list{static_cast<std::uint32_t>(targets_)};
        for (const auto t : targets) list.push_back(static_cast<std::uint32_t>(t));
        for (const auto t : uselessTargets_) list.push_back(static_cast<std::uint32_t>(t));
        if (list.size() < o_.targetsRepeat) list.resize(o_.targetsRepeat, list.back());
        XEvent event{};
        event.xselectionrequest = request;
        server_.answerWith(event, vx::x11::SelectionServer::Data{
                                      XA_ATOM,
                                      std::make_shared<const std::string>(reinterpret_cast<const char*>(list.data()),
                                                                          list.size() * 4),
                                      32});
    }

    // Looks the target's name up on the server. A text target not named STRING shares text_
    // without copying and carries the requested atom as its type. STRING is converted to Latin-1
    // unless the text is raw, in which case text_ is served as is.
    std::optional<vx::x11::SelectionServer::Data> dataFor(unsigned long target) {
        char* name = XGetAtomName(dpy_, target);
        if (name == nullptr) return std::nullopt;
        const std::string targetName = name;
        XFree(name);
        if (std::find(o_.textTargets.begin(), o_.textTargets.end(), targetName) != o_.textTargets.end()) {
            if (targetName == "STRING" && !o_.rawText) {
                return vx::x11::SelectionServer::Data{
                    XA_STRING, std::make_shared<const std::string>(vx::x11::toLatin1(*text_)), o_.textFormat};
            }
            return vx::x11::SelectionServer::Data{targetName == "STRING" ? XA_STRING : target, text_, o_.textFormat};
        }
        if (std::find(o_.extraTargets.begin(), o_.extraTargets.end(), targetName) != o_.extraTargets.end()) {
            // Extra targets answer "data:NAME" typed as the target itself.
            return vx::x11::SelectionServer::Data{target, std::make_shared<const std::string>("data:" + targetName)};
        }
        return std::nullopt;
    }

    // Answers `request` as the --hostile kind says; false when the kind leaves it to the usual answer.
    bool answerHostile(const XSelectionRequestEvent& request, const std::vector<unsigned long>& targets) {
        const std::string& kind = o_.hostile;
        const bool isTargets = request.target == targets_;
        // `targets` opens with the text targets' atoms, in the order of o_.textTargets.
        const auto textEnd = targets.begin() + static_cast<std::ptrdiff_t>(o_.textTargets.size());
        const bool isText = std::find(targets.begin(), textEnd, request.target) != textEnd;
        // Built as longs because Xlib takes format-32 property data as an array of long.
        std::vector<long> list{static_cast<long>(targets_)};
        for (const auto t : targets) list.push_back(static_cast<long>(t));
        const auto* listBytes = reinterpret_cast<const unsigned char*>(list.data());
        // A requestor that names no property is answered in the property named after the target.
        const Atom property = request.property != None ? request.property : request.target;
        if (isTargets && kind == "targets-bad-atom") {
            // Ids are handed out from 1 upwards; none is anywhere near this one.
            list.insert(list.begin() + 1, 0x1ffffff0L);
            XChangeProperty(dpy_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(list.data()), static_cast<int>(list.size()));
        } else if (isTargets && kind == "targets-format-8") {
            // Each id as four raw bytes in host order, counted as bytes, so n atoms make 4n 8-bit
            // items.
            std::vector<std::uint32_t> ids(list.begin(), list.end());
            XChangeProperty(dpy_, request.requestor, property, XA_ATOM, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(ids.data()), static_cast<int>(ids.size() * 4));
        } else if (isTargets && kind == "targets-format-16") {
            // Xlib takes 16-bit items as shorts.
            std::vector<short> ids;
            for (const long id : list) {
                // Each id is split into its low and high 16 bits, making two items per atom.
                ids.push_back(static_cast<short>(id & 0xffff));
                ids.push_back(static_cast<short>(id >> 16));
            }
            XChangeProperty(dpy_, request.requestor, property, XA_ATOM, 16, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(ids.data()), static_cast<int>(ids.size()));
        } else if (isTargets && kind == "targets-type-string") {
            // Atom ids in 32-bit items, but typed STRING.
            XChangeProperty(dpy_, request.requestor, property, XA_STRING, 32, PropModeReplace, listBytes,
                            static_cast<int>(list.size()));
        } else if (isText && kind == "text-type-atom") {
            // A text target answered with the TARGETS list as atoms instead of text.
            XChangeProperty(dpy_, request.requestor, property, XA_ATOM, 32, PropModeReplace, listBytes,
                            static_cast<int>(list.size()));
        } else if (isTargets && kind == "empty-replies") {
            // A reply with zero items, still typed ATOM.
            XChangeProperty(dpy_, request.requestor, property, XA_ATOM, 32, PropModeReplace, nullptr, 0);
        } else if (isText && kind == "empty-replies") {
            // Zero items typed as the requested target itself.
            XChangeProperty(dpy_, request.requestor, property, request.target, 8, PropModeReplace, nullptr, 0);
        } else {
            // The other kinds (incr-size-0, vanish-after-targets) and requests none of the
            // branches match get the usual answer.
            return false;
        }
        XEvent event{};
        event.xselectionrequest = request;
        // Sending the property (not None) tells the requestor that the conversion succeeded.
        server_.notify(event, property);
        return true;
    }

    void answer(const XSelectionRequestEvent& request) {
        std::vector<unsigned long> targets;
        // Rebuilt on each request: text targets first, then extra ones, an order answerHostile
        // depends on.
        for (const auto& t : o_.textTargets) targets.push_back(atom(t));
        for (const auto& t : o_.extraTargets) targets.push_back(atom(t));
        // Hostile answers come first, then the long TARGETS forms, then the selection server with
        // dataFor as the data source.
        if (!o_.hostile.empty() && answerHostile(request, targets)) return;
        if (request.target == targets_ && (o_.targetsRepeat > 0 || !uselessTargets_.empty())) {
            answerLongTargets(request, targets);
            return;
        }
        XEvent event{};
        event.xselectionrequest = request;
        server_.answer(event, targets, ownedSince_, [this](unsigned long target) { return dataFor(target); });
        if (o_.hostile == "vanish-after-targets" && request.target == targets_) {
            // TARGETS is answered normally first; XSync gets the reply to the server before _exit
            // ends the process.
            XSync(dpy_, False);
            _exit(0);
        }
    }

    Options o_;
    // Shared and const, so an answer that holds the data keeps the text alive without copying it.
    std::shared_ptr<const std::string> text_;
    Display* dpy_;
    Window window_ = None;
    // Stays CurrentTime until takeOwnership stores a real server time.
    Time ownedSince_ = CurrentTime;
    Atom clipboard_, targets_, utf8_;
    vx::x11::SelectionServer server_;
    std::vector<PendingAnswer> pending_;
    // A whole PropertyNotify event, kept so that it can be replayed to server_ when due.
    struct DelayedChunk {
        XEvent event;
        std::chrono::steady_clock::time_point due;
    };
    std::vector<DelayedChunk> delayedChunks_;
    std::vector<unsigned long> uselessTargets_;
    // Counts conversion requests for --fail-after; it only increases while that option is set.
    long requests_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    Options options = parse(argc, argv);
    // Installed before the display is opened, so no X error ends the process.
    XSetErrorHandler(ignoreXError);
    Display* dpy = vx::x11::openDisplayRetrying(options.display);
    if (dpy == nullptr) {
        std::fprintf(stderr, "x11-clipboard-client: cannot open the X display \"%s\"\n", options.display.c_str());
        // Exit status 69 when the display cannot be opened, 71 when the pipe cannot be made, and 1
        // when ownership is refused.
        return 69;
    }
    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return 71;
    // No SA_RESTART, so a signal interrupts poll with EINTR rather than restarting it.
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    // Measured from before the Client is built, so the setup time counts against --exit-after.
    const auto deadline = options.exitAfter >= 0
                              ? std::optional(std::chrono::steady_clock::now() +
                                              std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                  std::chrono::duration<double>(options.exitAfter)))
                              : std::nullopt;
    // The Client gets its own copy of the options; main keeps reading its own copy below.
    Client client(options, dpy);
    // --clear drops ownership without dressing a window, prints ready and exits.
    if (options.clear) {
        client.clear();
        std::puts("ready");
        std::fflush(stdout);
        XCloseDisplay(dpy);
        return 0;
    }
    client.dressWindow();
    // With --no-own the window is still dressed and activated, and serve still runs.
    if (options.own && !client.takeOwnership()) {
        std::fprintf(stderr, "x11-clipboard-client: could not take the CLIPBOARD selection\n");
        XCloseDisplay(dpy);
        return 1;
    }
    // XSync before ready: a reader that sees "ready" can rely on the window's properties, the
    // activation and the ownership already being on the server.
    XSync(dpy, False);
    std::puts("ready");
    std::fflush(stdout);
    // Returns on a signal, the deadline or the display going away, and the process then exits with
    // status 0.
    client.serve(deadline);
    XCloseDisplay(dpy);
    return 0;
}
