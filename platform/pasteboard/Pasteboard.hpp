#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vx::pasteboard {

// A pasteboard type is a text; two types are equal when their texts are.
using Type = std::string;

// The plain-text type: reading it yields the copied text as UTF-8.
inline constexpr std::string_view plainTextType = "public.utf8-plain-text";

// Password managers mark secret copies with this type.
inline constexpr std::string_view concealedType = "org.nspasteboard.ConcealedType";

// One item on the pasteboard with the types it offers. Items are compared by identity,
// so they are always handed out as shared pointers.
class Item {
public:
    explicit Item(std::vector<Type> types) : types_(std::move(types)) {}
    const std::vector<Type>& types() const noexcept { return types_; }

private:
    std::vector<Type> types_;
};

using ItemList = std::vector<std::shared_ptr<const Item>>;

// A waiter left with a pasteboard (Pasteboard::watchChangeCount). Releasing or cancelling it
// withdraws the waiter if it has not run; it never waits for one that is running.
class ChangeWatch {
public:
    ChangeWatch() noexcept = default;
    explicit ChangeWatch(std::function<void()> withdraw) noexcept : withdraw_(std::move(withdraw)) {}
    ~ChangeWatch() { cancel(); }
    ChangeWatch(ChangeWatch&& other) noexcept : withdraw_(std::exchange(other.withdraw_, nullptr)) {}
    ChangeWatch& operator=(ChangeWatch&& other) noexcept {
        if (this != &other) {
            cancel();
            withdraw_ = std::exchange(other.withdraw_, nullptr);
        }
        return *this;
    }
    ChangeWatch(const ChangeWatch&) = delete;
    ChangeWatch& operator=(const ChangeWatch&) = delete;

    void cancel() noexcept {
        if (auto withdraw = std::exchange(withdraw_, nullptr)) withdraw();
    }

private:
    std::function<void()> withdraw_;
};

// The general pasteboard. changeCount() may be read from any thread; the other members
// are called from one thread at a time (the helper calls them on the main thread).
// Once a read returns, changeCount() already counts every change that read may have seen, so a
// reader that finds the count unchanged after its reads knows they all saw one copy.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    // The text stored under `type`, or none.
    virtual std::optional<std::string> string(std::string_view type) = 0;
    // The types on the pasteboard, or none when they cannot be read.
    virtual std::optional<std::vector<Type>> types() = 0;
    // The items on the pasteboard, or none when they cannot be read.
    virtual std::optional<ItemList> pasteboardItems() = 0;
    // Raised once for every change of the pasteboard's owner or contents.
    virtual std::int64_t changeCount() const = 0;

    // The write side. Each write makes this process the owner and raises the change count.
    // Empties the pasteboard; gives the new change count.
    virtual std::int64_t clearContents() { return changeCount(); }
    // Offers `types`, in their order (a repeated type counts once), with no data yet; gives the
    // new change count.
    virtual std::int64_t declareTypes(const std::vector<Type>& types) {
        static_cast<void>(types);
        return changeCount();
    }
    // Puts texts on the pasteboard as plain text, adding the plain-text type when it is not
    // offered yet. The last text counts. False when nothing was written.
    virtual bool writeObjects(const std::vector<std::string>& strings) {
        static_cast<void>(strings);
        return false;
    }

    // True when the pasteboard learns of every change as it happens, so that a reader may sleep
    // until watchChangeCount wakes it instead of polling the count. False: poll.
    virtual bool notifiesChanges() const noexcept { return false; }

    // Runs `onChange` once, as soon as changeCount() may differ from `seen`: at once, on the calling
    // thread, when it already does; otherwise on whatever thread sees the change, with no lock of
    // the pasteboard held. Until then the count cannot change. A pasteboard that does not notify
    // cannot promise that, so it runs `onChange` at once. Any thread.
    virtual ChangeWatch watchChangeCount(std::int64_t seen, std::function<void()> onChange) {
        static_cast<void>(seen);
        onChange();
        return {};
    }
};

}  // namespace vx::pasteboard
