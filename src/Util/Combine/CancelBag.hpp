#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "combine/AnyCancellable.hpp"
#include "combine/LockProtected.hpp"

namespace vx {

using combine::AnyCancellable;

// Owns subscription handles: storing one keeps its subscription alive,
// cancel() ends them all, releasing the bag releases them all. Bags may be
// used from any thread; each operation holds the bag's recursive lock
// throughout, including the builder and the cancels it calls.
//
// A builder or cancel that changes the same bag from inside an operation is
// kept: the set is changed in place, and cancel() removes only the handles it
// cancelled, so a handle inserted while the bag is cancelling stays. A read
// from inside an operation sees the bag as it was before that operation.
class CancelBag {
public:
    // Collects the handles of one block into a list, in the order written:
    //   bag.insert([&] { return CancelBag::CancellablesBuilder::build(a | sink(...), b | sink(...)); });
    struct CancellablesBuilder {
        CancellablesBuilder() = delete;

        static std::vector<AnyCancellable> buildExpression(AnyCancellable handle) { return {std::move(handle)}; }
        static std::vector<AnyCancellable> buildExpression(std::vector<AnyCancellable> handles) { return handles; }

        static std::vector<AnyCancellable> buildBlock(std::initializer_list<std::vector<AnyCancellable>> parts) {
            std::vector<AnyCancellable> all;
            for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
            return all;
        }

        template <class... Handles>
        static std::vector<AnyCancellable> build(Handles&&... handles) {
            return buildBlock({buildExpression(std::forward<Handles>(handles))...});
        }
    };

    using Set = std::unordered_set<AnyCancellable>;

    CancelBag();
    CancelBag(const CancelBag&) = delete;
    CancelBag& operator=(const CancelBag&) = delete;

    std::int64_t count() const;

    // Under the lock: calls `builder` (returning one handle or a list), then
    // inserts the handles in order.
    template <class Builder>
        requires std::is_invocable_v<Builder>
    void insert(Builder&& builder) {
        cancellables->change([&](Set& set) {
            auto handles = asList(std::forward<Builder>(builder)());
            for (auto& h : handles) set.insert(std::move(h));
        });
    }

    // Calls `producer` first, without the lock, then inserts under the lock.
    template <class Producer>
        requires std::is_invocable_v<Producer>
    void add(Producer&& producer) {
        auto handles = asList(std::forward<Producer>(producer)());
        cancellables->change([&](Set& set) {
            for (auto& h : handles) set.insert(std::move(h));
        });
    }

    template <class Producer>
        requires std::is_invocable_v<Producer>
    void addContentsOf(Producer&& producer) {
        add(std::forward<Producer>(producer));
    }

    // Under the lock: cancels every handle, then empties the bag.
    void cancel();

    const std::shared_ptr<combine::LockProtected<Set>> cancellables;

private:
    static std::vector<AnyCancellable> asList(AnyCancellable h) { return {std::move(h)}; }
    static std::vector<AnyCancellable> asList(std::vector<AnyCancellable> list) { return list; }
};

// `handle.store(bag)` / `handle.store(bagPointer)`: inserts the handle under the bag's lock.
void storeCancellable(CancelBag& bag, const AnyCancellable& handle);
void store(const AnyCancellable& handle, CancelBag& bag);

} // namespace vx
