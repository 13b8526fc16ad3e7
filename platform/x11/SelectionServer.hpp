#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct _XDisplay;
union _XEvent;

namespace vx::x11 {

// UTF-8 as Latin-1 (the STRING target): each character beyond Latin-1, and each ill-formed piece
// (one that a UTF-8 reader replaces with U+FFFD), becomes one '?'.
std::string toLatin1(std::string_view utf8);

// Answers the conversion requests of one selection owned on `dpy`, for the thread that reads
// that connection's events: TARGETS, TIMESTAMP and the data of the offered targets, data
// larger than a chunk by INCR. Ids are Xlib's (unsigned long).
class SelectionServer {
public:
    // What a target converts to: its type, its bytes (32-bit items as four bytes each, in this
    // machine's order) and its items' format. The bytes are shared, so that answering many
    // requests for one large text never copies it.
    struct Data {
        unsigned long type = 0;
        std::shared_ptr<const std::string> bytes;
        int format = 8;
    };
    // The data of `target`, or none to refuse it.
    using Provider = std::function<std::optional<Data>(unsigned long target)>;

    // An INCR transfer whose requestor has taken no chunk for `abandonedAfter` (it went away) is
    // forgotten; one taken slowly but steadily is served however long it takes.
    SelectionServer(_XDisplay* dpy, unsigned long selection, std::size_t incrChunk = 65536,
                    std::chrono::steady_clock::duration abandonedAfter = std::chrono::seconds(30));
    SelectionServer(const SelectionServer&) = delete;
    SelectionServer& operator=(const SelectionServer&) = delete;

    // Answers a SelectionRequest event for our selection (others are refused): TARGETS lists
    // TARGETS, TIMESTAMP and `targets`; TIMESTAMP gives `ownedSince`; any other target what
    // `provider` gives, refused when it gives none.
    void answer(const _XEvent& request, const std::vector<unsigned long>& targets, unsigned long ownedSince,
                const Provider& provider);
    // Answers `request` with `data` (by INCR when it is larger than a chunk), whatever its target.
    void answerWith(const _XEvent& request, Data data);
    // Tells the requestor of `request` that its answer is on `property`; None refuses it.
    void notify(const _XEvent& request, unsigned long property);
    // Sends the next chunk of the INCR transfer a PropertyNotify (deletion) belongs to; false
    // when it belongs to none.
    bool handlePropertyNotify(const _XEvent& event);
    // Forgets every transfer going on (the selection was lost).
    void abandonTransfers();
    std::size_t transferCount() const noexcept { return transfers_.size(); }

    // Runs after every chunk sent.
    void setAfterChunk(std::function<void()> afterChunk) { afterChunk_ = std::move(afterChunk); }
    // INCR transfers announce this size instead of the data's (a test owner's false announcement).
    void setAnnouncedIncrSize(long size) { announcedIncrSize_ = size; }
    // A transfer whose requestor takes no chunk for this long is forgotten at the next answer.
    void setAbandonedAfter(std::chrono::steady_clock::duration after) { abandonedAfter_ = after; }

private:
    struct Transfer {
        unsigned long requestor;
        unsigned long property;
        unsigned long type;
        int format;
        std::shared_ptr<const std::string> data;
        std::size_t offset = 0;
        bool finished = false;
        // When it began or last sent a chunk: a requestor still reading is never given up.
        std::chrono::steady_clock::time_point lastActive;
    };
    void sendChunk(Transfer& transfer);
    // Puts `data` on the requestor's `property`, or starts its INCR transfer there.
    void put(unsigned long requestor, unsigned long property, Data data);

    _XDisplay* dpy_;
    unsigned long selection_;
    unsigned long targets_;
    unsigned long timestamp_;
    unsigned long incr_;
    std::size_t incrChunk_;
    std::chrono::steady_clock::duration abandonedAfter_;
    std::vector<Transfer> transfers_;
    std::function<void()> afterChunk_;
    std::optional<long> announcedIncrSize_;
};

}  // namespace vx::x11
