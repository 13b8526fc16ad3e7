/*
 * Reads go through beforeRead(), which counts them and runs the hook unlocked, then copy the
 * contents under the mutex. Writes build a whole Contents and hand it to replace(), which swaps it
 * in, raises the count once and wakes the change waiters after unlocking. setContents() and
 * setChangeCount() each change one half alone, and writeObjects() starts from a copy of the
 * current contents.
 */
#include "pasteboard/MemoryPasteboard.hpp"

#include <algorithm>
#include <memory>
#include <utility>

namespace vx::pasteboard {

namespace {
// Keeps the first mention of each type, in order: {a, b, a} gives {a, b}.
std::vector<Type> withoutRepeats(const std::vector<Type>& types) {
    std::vector<Type> kept;
    for (const auto& type : types) {
        if (std::find(kept.begin(), kept.end(), type) == kept.end()) kept.push_back(type);
    }
    return kept;
}
}  // namespace

MemoryPasteboard::MemoryPasteboard(std::int64_t initialChangeCount) : changeCount_(initialChangeCount) {}

std::optional<std::string> MemoryPasteboard::string(std::string_view type) {
    beforeRead(Read::string);
    std::lock_guard lock(mutex_);
    auto it = contents_.strings.find(type);
    if (it == contents_.strings.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::optional<std::vector<Type>> MemoryPasteboard::types() {
    beforeRead(Read::types);
    std::lock_guard lock(mutex_);
    // None when the staged types are absent, which stands for a list that could not be read.
    return contents_.types;
}

std::optional<ItemList> MemoryPasteboard::pasteboardItems() {
    beforeRead(Read::items);
    std::lock_guard lock(mutex_);
    return contents_.items;
}

std::int64_t MemoryPasteboard::changeCount() const {
    return changeCount_.load();
}

std::int64_t MemoryPasteboard::copyText(std::string text, std::vector<Type> extraTypes) {
    Contents contents;
    std::vector<Type> types{Type(plainTextType)};
    // extraTypes are appended as given, without removing repeats.
    types.insert(types.end(), extraTypes.begin(), extraTypes.end());
    contents.items = makeItems(types);
    contents.types = std::move(types);
    contents.strings.emplace(Type(plainTextType), std::move(text));
    return replace(std::move(contents));
}

std::int64_t MemoryPasteboard::copy(Contents contents) {
    return replace(std::move(contents));
}

std::int64_t MemoryPasteboard::clear() {
    Contents contents;
    // Present but empty lists; a default Contents would leave them absent, which reads as
    // unreadable.
    contents.types.emplace();
    contents.items.emplace();
    return replace(std::move(contents));
}

std::int64_t MemoryPasteboard::clearContents() { return clear(); }

std::int64_t MemoryPasteboard::declareTypes(const std::vector<Type>& types) {
    Contents contents;
    contents.types = withoutRepeats(types);
    // Declared types carry no text: strings stays empty.
    contents.items = makeItems(*contents.types);
    return replace(std::move(contents));
}

bool MemoryPasteboard::writeObjects(const std::vector<std::string>& strings) {
    // An empty list writes nothing and leaves the count as it is.
    if (strings.empty()) return false;
    Contents contents;
    {
        std::lock_guard lock(mutex_);
        // Starts from the current contents, so types offered before stay offered and plain text is
        // added after them.
        contents = contents_;
    }
    auto types = contents.types.value_or(std::vector<Type>{});
    types.emplace_back(plainTextType);
    contents.types = withoutRepeats(types);
    contents.items = makeItems(*contents.types);
    // Only the last string is kept, replacing any earlier plain text.
    contents.strings.insert_or_assign(Type(plainTextType), strings.back());
    // The new count is dropped; writeObjects reports only that it wrote.
    replace(std::move(contents));
    return true;
}

void MemoryPasteboard::setContents(Contents contents) {
    std::lock_guard lock(mutex_);
    contents_ = std::move(contents);
}

void MemoryPasteboard::setChangeCount(std::int64_t count) {
    {
        std::lock_guard lock(mutex_);
        // Stored under the lock, so it never lands between replace()'s contents and its count.
        changeCount_.store(count);
    }
    // Wakes every waiter, even when the count is set to the value it already had.
    changeWaiters_->notify();
}

ChangeWatch MemoryPasteboard::watchChangeCount(std::int64_t seen, std::function<void()> onChange) {
    // Passes the atomic itself, so ChangeWaiters compares `seen` with it under its own lock.
    return changeWaiters_->add(changeCount_, seen, std::move(onChange));
}

std::size_t MemoryPasteboard::changeWaiterCount() const { return changeWaiters_->size(); }

void MemoryPasteboard::setReadHook(ReadHook hook) {
    std::lock_guard lock(mutex_);
    readHook_ = std::move(hook);
}

void MemoryPasteboard::setTypesReadHook(TypesReadHook hook) {
    // An empty hook clears any read hook, including one set through setReadHook().
    if (!hook) return setReadHook(nullptr);
    setReadHook([hook = std::move(hook)](Read read, std::size_t readNumber) {
        if (read == Read::types) hook(readNumber);
    });
}

std::size_t MemoryPasteboard::typesReadCount() const {
    std::lock_guard lock(mutex_);
    return reads_[static_cast<std::size_t>(Read::types)];
}

void MemoryPasteboard::beforeRead(Read read) {
    ReadHook hook;
    std::size_t readNumber = 0;
    {
        std::lock_guard lock(mutex_);
        // Each kind is numbered on its own, from 1: the third types() read gets 3, however many
        // string reads came between.
        readNumber = ++reads_[static_cast<std::size_t>(read)];
        hook = readHook_;
    }
    // Called unlocked so the hook may change the pasteboard.
    if (hook) {
        hook(read, readNumber);
    }
}

ItemList MemoryPasteboard::makeItems(std::vector<Type> types) {
    // A fresh Item on every call, so two calls never yield equal items, as items compare by
    // identity.
    return ItemList{std::make_shared<const Item>(std::move(types))};
}

std::int64_t MemoryPasteboard::replace(Contents contents) {
    std::int64_t count = 0;
    {
        std::lock_guard lock(mutex_);
        contents_ = std::move(contents);
        // Contents first, then the count, so a reader that sees the new count sees the new contents.
        count = changeCount_.fetch_add(1) + 1;
    }
    // The waiters run unlocked: they may read the pasteboard.
    changeWaiters_->notify();
    // The count this call set; another write may already have raised it further.
    return count;
}

}  // namespace vx::pasteboard
