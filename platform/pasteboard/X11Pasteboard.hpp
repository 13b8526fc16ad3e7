#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "pasteboard/ChangeWaiters.hpp"
#include "pasteboard/Pasteboard.hpp"
#include "x11/Display.hpp"

union _XEvent;

namespace vx::pasteboard {

// The general pasteboard on X11: the CLIPBOARD selection.
//
// The change count starts at 1 when CLIPBOARD has an owner at creation, otherwise at 0, and is
// raised once for every XFixes selection-owner event on CLIPBOARD
// (new owner, owner window destroyed, owner client closed), counted by a watcher thread on
// its own display connection; reading it is one atomic load and never talks to the server.
// The same thread wakes the change waiters, so readers need not poll the count.
// The watcher may see an event a moment after the server sent it, so every read ends with a
// fence: a property change that the watcher sees after every event sent before it.
//
// Types are the owner's TARGETS, as the owner names them, without the protocol's meta targets.
// `x-kde-passwordManagerHint` reads as concealedType. When the owner offers UTF8_STRING,
// "text/plain;charset=utf-8" or STRING, plainTextType is listed as well, just before the first
// of them: reading plainTextType converts those three in that order (STRING is Latin-1).
// Writes make this process the owner: the watcher thread takes CLIPBOARD with a window of its own
// (every write takes it again, so every write raises the change count) and answers TARGETS,
// TIMESTAMP, the three text targets for the plain-text type (STRING as Latin-1, '?' for the
// rest), large texts by INCR, and other declared types by name without data (refused). Another
// owner taking CLIPBOARD ends ours.
// A conversion waits at most the conversion time-out for the owner to make progress (to answer,
// or to send the next chunk of an INCR transfer), so a hung owner cannot block the caller for
// long while a slow but steady one is read to its end; it ends at once when the change count
// moves (the owner asked is gone or replaced). Invalid UTF-8 reads as U+FFFD.
// Answers are read as they come, never as expected: a list of types is of type ATOM in 32-bit
// items, text in 8-bit items; an atom the server cannot name is skipped; anything else reads as
// none, so no owner can end or stall the reader beyond its time-outs. What an answer costs
// follows what it yields: a list of types is kept one atom at a time without repeats (more than
// 4096 distinct atoms, or names of more than 1 MiB in all, is no list), a text is converted as it arrives and bounded by its
// converted size. The types are read once per copy; pasteboardItems() gives none when they
// cannot be read.
class X11Pasteboard final : public Pasteboard {
public:
    // Told, once, that the display cannot be opened or was lost; `message` is one line.
    using DisplayFailureHandler = x11::DisplayFailureHandler;

    struct Options {
        // The display to open; empty means $DISPLAY.
        std::string displayName;
        // The longest wait for the owner's answer, and between two chunks of an INCR transfer.
        std::chrono::milliseconds conversionTimeout{500};
        // The largest answer read, texts counted as they are once converted to UTF-8; reading a
        // larger one stops once that shows, and it reads as none (a caller that cannot use more
        // than this never holds more).
        std::size_t maxReadBytes = std::size_t{256} << 20;
        // Empty means exitOnDisplayFailure.
        DisplayFailureHandler onDisplayFailure;
    };

    // Prints `message` as one line on stderr and ends the process with status 69 (EX_UNAVAILABLE).
    [[noreturn]] static void exitOnDisplayFailure(const std::string& message);

    // Opens the display twice (reader and watcher) and starts watching CLIPBOARD. When the
    // display cannot be opened, the failure handler is called; should it return, the result is null.
    static std::shared_ptr<X11Pasteboard> create(Options options);
    static std::shared_ptr<X11Pasteboard> create() { return create(Options{}); }

    // The pasteboard types for a list of X11 target names (see the class comment).
    static std::vector<Type> typesFromTargets(const std::vector<std::string>& targets);

    ~X11Pasteboard() override;
    X11Pasteboard(const X11Pasteboard&) = delete;
    X11Pasteboard& operator=(const X11Pasteboard&) = delete;

    std::optional<std::string> string(std::string_view type) override;
    std::optional<std::vector<Type>> types() override;
    // One item with the current types while CLIPBOARD has an owner; no items without one.
    std::optional<ItemList> pasteboardItems() override;
    std::int64_t changeCount() const override { return changeCount_.load(std::memory_order_acquire); }
    bool notifiesChanges() const noexcept override { return true; }
    ChangeWatch watchChangeCount(std::int64_t seen, std::function<void()> onChange) override;
    std::int64_t clearContents() override;
    std::int64_t declareTypes(const std::vector<Type>& types) override;
    bool writeObjects(const std::vector<std::string>& strings) override;

    // True once a display connection was lost; every later read answers none.
    bool displayLost() const;

    struct Reader;
    struct Watcher;
    // What we offer while we own CLIPBOARD.
    struct Offer {
        std::vector<Type> types;
        std::vector<unsigned long> targets;
        // Shared with the answers being sent, so that no request copies it.
        std::shared_ptr<const std::string> text;
        // The text as Latin-1, made for the first request of STRING and shared in the same way.
        std::shared_ptr<const std::string> latin1;
    };

private:
    X11Pasteboard(std::shared_ptr<x11::DisplayFailure> failure, std::unique_ptr<Reader> reader, std::unique_ptr<Watcher> watcher,
                  std::int64_t initialChangeCount);
    void watch();
    // Counts selection events until the destructor asks to stop (true) or the display is lost (false).
    bool watchEvents();
    // The types of the current copy, read once per copy (see typesRead_); ends with a fence.
    std::optional<std::vector<Type>> typesLocked();
    // Returns once the watcher has seen every selection event the server sent before now (or
    // after the conversion time-out, or on the loss of the display). Called with readMutex_ held.
    void fenceLocked();
    // Takes CLIPBOARD (again) through the watcher thread with `offer`; true when we own it.
    // Called with readMutex_ held.
    bool takeLocked(std::vector<Type> types, std::optional<std::string> text);
    // On the watcher thread.
    void takeOwnership();
    void answer(const _XEvent& request);

    std::atomic<std::int64_t> changeCount_{0};
    const std::shared_ptr<ChangeWaiters> changeWaiters_ = ChangeWaiters::make();
    std::shared_ptr<x11::DisplayFailure> failure_;
    std::mutex readMutex_;
    std::unique_ptr<Reader> reader_;
    // The types read for one copy (one value of the change count), so that every decision about it
    // is taken on one list: a second read could fail where the first succeeded, and a copy judged
    // on less than it holds could be a password manager's. A list that could not be read is kept
    // too; an empty one is not (its owner may not have declared its types yet). Under readMutex_.
    struct TypesRead {
        std::int64_t changeCount = -1;
        std::optional<std::vector<Type>> types;
    };
    TypesRead typesRead_;
    std::unique_ptr<Watcher> watcher_;
    std::thread watcherThread_;
    // Fences sent by readers (under readMutex_) and fences seen by the watcher.
    std::uint64_t fencesSent_ = 0;
    std::mutex fenceMutex_;
    std::condition_variable fenceSeen_;
    std::uint64_t fencesSeen_ = 0;
    // The offer and its hand-over to the watcher thread.
    std::mutex offerMutex_;
    std::condition_variable taken_;
    Offer offer_;
    bool owned_ = false;
    bool takePending_ = false;
    unsigned long ownedSince_ = 0;
};

}  // namespace vx::pasteboard
