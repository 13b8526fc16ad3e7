#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "combine/AnyCancellable.hpp"
#include "combine/LockProtected.hpp"

namespace vx {

using combine::AnyCancellable;

// An item with a hashable identifier: a member `id`, or a function `id()`.
template <class Item>
concept Identifiable = requires(const Item& item) { item.id; } || requires(const Item& item) { item.id(); };

template <Identifiable Item>
decltype(auto) identifierOf(const Item& item) {
    if constexpr (requires { item.id(); }) return item.id();
    else return (item.id);
}

template <Identifiable Item>
using IdentifierOf = std::decay_t<decltype(identifierOf(std::declval<const Item&>()))>;

// Holds at most one handle per item, keyed by the item's identifier, so one
// item's subscription can be replaced or ended without touching the others.
// Every operation holds the bag's recursive lock throughout.
template <Identifiable Item>
class IdentifiableCancelBag {
public:
    using ID = IdentifierOf<Item>;
    using Map = std::unordered_map<ID, AnyCancellable>;

    static Map emptyCancellables() { return Map{}; }

    IdentifiableCancelBag() : cancellables(combine::lockProtectedBox([] { return emptyCancellables(); })) {}
    IdentifiableCancelBag(const IdentifiableCancelBag&) = delete;
    IdentifiableCancelBag& operator=(const IdentifiableCancelBag&) = delete;

    std::int64_t count() const {
        return cancellables->read([](const Map& map) { return static_cast<std::int64_t>(map.size()); });
    }

    bool contains(const Item& item) const {
        return cancellables->read([&](const Map& map) { return map.contains(identifierOf(item)); });
    }

    // Stores the handle `produce` returns under the item's identifier. A
    // handle already there is not cancelled, only released: its subscription
    // ends unless somebody else still holds it.
    template <class Producer>
        requires std::is_invocable_r_v<AnyCancellable, Producer>
    void insert(const Item& item, Producer&& produce) {
        cancellables->change([&](Map& map) {
            ID id = identifierOf(item);
            AnyCancellable handle = std::forward<Producer>(produce)();
            std::optional<AnyCancellable> replaced;
            if (auto it = map.find(id); it != map.end()) {
                replaced.emplace(std::move(it->second));
                map.erase(it);
            }
            map.emplace(std::move(id), std::move(handle));
            // `replaced` is released last, once the map is consistent again.
        });
    }

    // Cancels and removes the item's handle, if any. The entry stays while
    // the handle is cancelled, so a read from inside the cancel sees it; a
    // handle that the cancel stores for the same item is kept.
    void cancel(const Item& item) {
        cancellables->change([&](Map& map) {
            const ID id = identifierOf(item);
            auto it = map.find(id);
            if (it == map.end()) return;
            const AnyCancellable handle = it->second;
            handle.cancel();
            if (it = map.find(id); it != map.end() && it->second == handle) map.erase(it);
        });
    }

    // Cancels every handle, then removes all entries (and their storage). As
    // with one item, reads from inside a cancel see the entries, and handles
    // stored by a cancel are kept.
    void cancel() {
        cancellables->change([](Map& map) {
            const Map cancelled = map;
            for (const auto& [_, handle] : cancelled) handle.cancel();
            Map kept = emptyCancellables();
            for (const auto& [id, handle] : map) {
                if (auto it = cancelled.find(id); it == cancelled.end() || !(it->second == handle)) kept.emplace(id, handle);
            }
            map.swap(kept);
        });
    }

    const std::shared_ptr<combine::LockProtected<Map>> cancellables;
};

// `handle.store(bag, item)`: stores the handle under the item's identifier.
template <class Item>
void storeCancellable(IdentifiableCancelBag<Item>& bag, const AnyCancellable& handle, const Item& item) {
    bag.insert(item, [&] { return handle; });
}

template <class Item>
void store(const AnyCancellable& handle, IdentifiableCancelBag<Item>& bag, const Item& item) {
    storeCancellable(bag, handle, item);
}

} // namespace vx
