#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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
};

}  // namespace vx::pasteboard
