#pragma once

#include <utility>

#include "Util/Combine/SharedValue.hpp"
#include "combine/AnyPublisher.hpp"
#include "combine/Never.hpp"
#include "shared_state/Shared.hpp"

namespace vx {

// A value of the shared-state facility seen as a SharedValue, e.g. to follow it with a ReadOnlySubject.
// It holds its handle, so the reference lives as long as this does.
template <class V>
class SharedStateValue final : public SharedValue<V> {
public:
    explicit SharedStateValue(shared_state::Shared<V> shared) : shared_(std::move(shared)) {}

    V currentValue() const override { return shared_.wrappedValue(); }
    combine::AnyPublisher<V, combine::Never> publisher() const override { return shared_.publisher(); }

private:
    shared_state::Shared<V> shared_;
};

}  // namespace vx
