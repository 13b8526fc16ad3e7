/*
 * Serves one X selection. answer sorts a SelectionRequest into TARGETS, TIMESTAMP or the
 * provider's data. put then writes the data straight onto the requestor's property, or starts an
 * INCR transfer when it is larger than incrChunk_, and notify sends the SelectionNotify. Each INCR
 * transfer lives in transfers_ and moves on through handlePropertyNotify: every deletion of the
 * property by the requestor makes sendChunk write the next chunk, and an empty chunk ends the
 * transfer.
 */
#include "x11/SelectionServer.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "unicode/Utf8.hpp"

namespace vx::x11 {

// Each decoded sequence gives exactly one output character and advances by its own length; e.g.
// "é€" (2 + 3 bytes) becomes "\xE9?".
std::string toLatin1(std::string_view utf8) {
    // Never longer than the UTF-8: room once, so a large text is never copied to grow.
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const auto sequence = unicode::decodeUtf8(utf8.substr(i));
        const bool latin1 = sequence.kind == unicode::Utf8Sequence::Kind::valid && sequence.code <= 0xFF;
        out.push_back(latin1 ? static_cast<char>(sequence.code) : '?');
        i += sequence.length;
    }
    return out;
}

// The chunk size is raised to at least 1 byte, so a zero passed in still sends data.
SelectionServer::SelectionServer(Display* dpy, Atom selection, std::size_t incrChunk,
                                 std::chrono::steady_clock::duration abandonedAfter)
    : dpy_(dpy),
      selection_(selection),
      targets_(XInternAtom(dpy, "TARGETS", False)),
      timestamp_(XInternAtom(dpy, "TIMESTAMP", False)),
      incr_(XInternAtom(dpy, "INCR", False)),
      incrChunk_(std::max<std::size_t>(1, incrChunk)),
      abandonedAfter_(abandonedAfter) {}

namespace {

// XChangeProperty takes 32-bit items as longs.
std::vector<long> widened(std::string_view bytes) {
    // Bytes short of a whole item are dropped, e.g. 10 bytes give 2 items; each item is copied in
    // this machine's byte order and widened to long.
    std::vector<long> items(bytes.size() / 4);
    for (std::size_t i = 0; i < items.size(); ++i) {
        std::uint32_t item = 0;
        std::memcpy(&item, bytes.data() + 4 * i, 4);
        items[i] = static_cast<long>(item);
    }
    return items;
}

void changeProperty(Display* dpy, Window requestor, Atom property, Atom type, int format, std::string_view bytes) {
    if (format == 32) {
        const auto items = widened(bytes);
        XChangeProperty(dpy, requestor, property, type, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(items.data()), static_cast<int>(items.size()));
    } else {
        // The item count is the byte count over the item size, e.g. 6 bytes at format 16 give 3
        // items.
        XChangeProperty(dpy, requestor, property, type, format, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(bytes.data()),
                        static_cast<int>(bytes.size() / static_cast<unsigned>(format / 8)));
    }
}

}  // namespace

void SelectionServer::answer(const XEvent& event, const std::vector<unsigned long>& targets, unsigned long ownedSince,
                             const Provider& provider) {
    const XSelectionRequestEvent& request = event.xselectionrequest;
    // Obsolete requestors leave the property out and mean the target's name.
    const Atom property = request.property != None ? request.property : request.target;
    Atom answered = None;
    // TARGETS and TIMESTAMP always lead the list, and each offered target is added once, so a
    // duplicate, or a target equal to either of those two, is not repeated.
    if (request.selection == selection_ && request.target == targets_) {
        std::vector<long> atoms{static_cast<long>(targets_), static_cast<long>(timestamp_)};
        for (const auto target : targets) {
            if (std::find(atoms.begin(), atoms.end(), static_cast<long>(target)) == atoms.end()) {
                atoms.push_back(static_cast<long>(target));
            }
        }
        XChangeProperty(dpy_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
        answered = property;
    } else if (request.selection == selection_ && request.target == timestamp_) {
        // The owning time goes out as a single 32-bit INTEGER.
        const long time = static_cast<long>(ownedSince);
        XChangeProperty(dpy_, request.requestor, property, XA_INTEGER, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&time), 1);
        answered = property;
    } else if (request.selection == selection_) {
        if (auto data = provider(request.target)) {
            put(request.requestor, property, std::move(*data));
            answered = property;
        }
    }
    notify(event, answered);
}

// Unlike answer, this checks neither selection nor target: the property always gets the data, and
// the requestor is told the conversion succeeded.
void SelectionServer::answerWith(const XEvent& event, Data data) {
    const XSelectionRequestEvent& request = event.xselectionrequest;
    const Atom property = request.property != None ? request.property : request.target;
    put(request.requestor, property, std::move(data));
    notify(event, property);
}

void SelectionServer::put(unsigned long requestor, unsigned long property, Data data) {
    // A new answer on a transfer's property ends that transfer (its requestor left it); one whose
    // requestor has taken nothing for a while is forgotten.
    const auto now = std::chrono::steady_clock::now();
    // This is the only place idle transfers are pruned, so an abandoned one stays until the next
    // answer.
    std::erase_if(transfers_, [&](const Transfer& t) {
        return (t.requestor == requestor && t.property == property) || now - t.lastActive > abandonedAfter_;
    });
    // Data of at most one chunk is written in a single property change, and no transfer is
    // recorded for it.
    if (data.bytes->size() <= incrChunk_) {
        changeProperty(dpy_, requestor, property, data.type, data.format, *data.bytes);
        return;
    }
    // INCR announces the total size, or the test override, as one 32-bit item. Selecting
    // PropertyChangeMask on the requestor's window is what delivers the deletions that drive the
    // chunks; the transfer starts at offset 0.
    const long size = announcedIncrSize_.value_or(static_cast<long>(data.bytes->size()));
    XSelectInput(dpy_, requestor, PropertyChangeMask);
    XChangeProperty(dpy_, requestor, property, incr_, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&size),
                    1);
    transfers_.push_back({requestor, property, data.type, data.format, std::move(data.bytes), 0, false, now});
}

void SelectionServer::notify(const XEvent& event, unsigned long property) {
    const XSelectionRequestEvent& request = event.xselectionrequest;
    // The reply repeats the request's requestor, selection, target and time; XFlush sends it
    // without waiting for Xlib's output buffer.
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = dpy_;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = property;
    XSendEvent(dpy_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(dpy_);
}

bool SelectionServer::handlePropertyNotify(const XEvent& event) {
    const XPropertyEvent& property = event.xproperty;
    // Only deletions matter: the requestor deletes the property to ask for the next chunk, while a
    // new value on it is our own write.
    if (property.state != PropertyDelete) return false;
    bool handled = false;
    for (auto& t : transfers_) {
        if (!t.finished && t.requestor == property.window && t.property == property.atom) {
            sendChunk(t);
            handled = true;
        }
    }
    // Finished transfers are removed after the loop and not inside it, because sendChunk scans
    // transfers_ while the loop holds references into it.
    std::erase_if(transfers_, [](const Transfer& t) { return t.finished; });
    return handled;
}

void SelectionServer::abandonTransfers() { transfers_.clear(); }

void SelectionServer::sendChunk(Transfer& t) {
    // Chunks hold whole items.
    const std::size_t itemSize = static_cast<unsigned>(t.format / 8);
    // The chunk is the most whole items that fit in incrChunk_, but at least one item, capped by
    // what is left. E.g. incrChunk_ 10 at format 32 gives 8 bytes, so 20 bytes go out as 8, 8, 4,
    // then the empty 0.
    const auto size = std::min(std::max(itemSize, incrChunk_ / itemSize * itemSize), t.data->size() - t.offset);
    changeProperty(dpy_, t.requestor, t.property, t.type, t.format, std::string_view(*t.data).substr(t.offset, size));
    t.offset += size;
    t.lastActive = std::chrono::steady_clock::now();
    if (size == 0) {
        // The empty chunk ends the transfer.
        t.finished = true;
        // The requestor's window is watched as long as any transfer to it goes on.
        const bool another = std::any_of(transfers_.begin(), transfers_.end(), [&](const Transfer& other) {
            return &other != &t && !other.finished && other.requestor == t.requestor;
        });
        if (!another) XSelectInput(dpy_, t.requestor, NoEventMask);
    }
    XFlush(dpy_);
    // Runs after the flush, for every chunk including the final empty one.
    if (afterChunk_) afterChunk_();
}

}  // namespace vx::x11
