#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pasteboard/ChangeWaiters.hpp"
#include "pasteboard/Pasteboard.hpp"

namespace vx::pasteboard {

// A pasteboard held in memory, for tests. Every member may be called from any thread.
// Operations named like a user action (copy, clear) raise the change count once, as a real
// copy does; the set... operations change the contents or the count alone, so tests can
// stage late-arriving types or a pasteboard service that restarted. It notifies changes:
// every operation that sets the count wakes the change waiters.
class MemoryPasteboard final : public Pasteboard {
public:
    // The whole state that reads observe. An absent list is a list that could not be read.
    struct Contents {
        std::optional<std::vector<Type>> types;
        std::optional<ItemList> items;
        std::map<Type, std::string, std::less<>> strings;
    };

    // The reads a hook can step into.
    enum class Read { types, string, items };
    // Runs at the start of every read, outside the lock, with what is read and the number of
    // that read among reads of its kind (counting from 1). It may call any member, for example
    // copy() to simulate a copy that lands while a reader waits for the types to settle or
    // reads the text.
    using ReadHook = std::function<void(Read read, std::size_t readNumber)>;
    // A hook for types() reads only.
    using TypesReadHook = std::function<void(std::size_t readNumber)>;

    explicit MemoryPasteboard(std::int64_t initialChangeCount = 0);

    std::optional<std::string> string(std::string_view type) override;
    std::optional<std::vector<Type>> types() override;
    std::optional<ItemList> pasteboardItems() override;
    std::int64_t changeCount() const override;
    bool notifiesChanges() const noexcept override { return true; }
    ChangeWatch watchChangeCount(std::int64_t seen, std::function<void()> onChange) override;
    std::int64_t clearContents() override;
    std::int64_t declareTypes(const std::vector<Type>& types) override;
    bool writeObjects(const std::vector<std::string>& strings) override;

    // A copy of plain text: the plain-text type first, then `extraTypes`, all on one item.
    // Returns the new change count.
    std::int64_t copyText(std::string text, std::vector<Type> extraTypes = {});
    // A copy of anything: the contents replace the old ones. Returns the new change count.
    std::int64_t copy(Contents contents);
    // The owner let go: no types, no items, no texts. Returns the new change count.
    std::int64_t clear();

    // Replaces the contents without a change of the count (types that arrive late).
    void setContents(Contents contents);
    // Sets the count without touching the contents (a restarted pasteboard service).
    void setChangeCount(std::int64_t count);

    void setReadHook(ReadHook hook);
    void setTypesReadHook(TypesReadHook hook);
    // How often types() has been called.
    std::size_t typesReadCount() const;
    // Change waiters kept and not yet woken or withdrawn.
    std::size_t changeWaiterCount() const;

    // One item carrying `types`, as copies made through copyText() have.
    static ItemList makeItems(std::vector<Type> types);

private:
    std::int64_t replace(Contents contents);
    // Counts the read and runs the hook for it, unlocked.
    void beforeRead(Read read);

    mutable std::mutex mutex_;
    Contents contents_;
    ReadHook readHook_;
    std::size_t reads_[3] = {0, 0, 0};
    std::atomic<std::int64_t> changeCount_;
    const std::shared_ptr<ChangeWaiters> changeWaiters_ = ChangeWaiters::make();
};

}  // namespace vx::pasteboard
