#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include "combine/AnyPublisher.hpp"
#include "combine/Never.hpp"
#include "shared_state/PersistenceKey.hpp"
#include "shared_state/detail/SharedReference.hpp"

namespace vx::shared_state {

// A handle on one shared value. Copies share the reference. Made from a value alone, the reference lives in
// memory (tests, previews); made with a persistence key, the process holds one reference per equal key while
// any handle to it lives, loaded through the key when it is made, saving every value set and taking over the
// changes the key reports. Every operation may be called from any thread; subscribers run with no lock of
// the reference held.
template <class Value>
class Shared {
public:
    explicit Shared(Value value)
        : reference_(std::make_shared<detail::Reference<Value>>(std::move(value), nullptr)) {}

    // The reference of an equal key when one lives (`initialValue` is then dropped); otherwise a new one
    // holding what the key loads, or `initialValue` when it loads nothing.
    template <PersistenceKeyFor<Value> Key>
    Shared(Value initialValue, Key key)
        : reference_(detail::referenceFor<Value>(std::move(initialValue), std::move(key))) {}

    Value wrappedValue() const { return reference_->value(); }

    // Saves through the key, if any, and publishes. A subscriber may drop this very handle meanwhile, so
    // the write holds the reference itself.
    void setWrappedValue(Value value) const {
        const std::shared_ptr<detail::Reference<Value>> reference = reference_;
        reference->set(std::move(value));
    }

    // Changes the value in place as one step: no other change runs between the read and the write, and the
    // result is saved once. Returns what `change` returns.
    template <class Change>
        requires std::is_invocable_v<Change&, Value&>
    std::invoke_result_t<Change&, Value&> withLock(Change&& change) const {
        const std::shared_ptr<detail::Reference<Value>> reference = reference_;
        return reference->withLock(std::forward<Change>(change));
    }

    // The value at subscription, then every change in order, ending at the current one; never fails.
    combine::AnyPublisher<Value, combine::Never> publisher() const { return reference_->publisher(); }

private:
    std::shared_ptr<detail::Reference<Value>> reference_;
};

} // namespace vx::shared_state
