#pragma once

#include <type_traits>

#include "combine/Publisher.hpp"

namespace vx::combine {

// Makes a new publisher with `factory` for every subscriber.
template <class Factory>
struct Deferred {
    using Made = std::decay_t<std::invoke_result_t<const Factory&>>;
    using Output = OutputOf<Made>;
    using Failure = FailureOf<Made>;

    Factory factory;

    void subscribe(SubscriberPtr<Output, Failure> subscriber) const { factory().subscribe(std::move(subscriber)); }
};

template <class Factory>
Deferred(Factory) -> Deferred<Factory>;

} // namespace vx::combine
