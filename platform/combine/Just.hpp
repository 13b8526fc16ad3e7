/*
 * Sends one value when asked, then finishes: each subscriber gets its own outlet, preloaded with a
 * copy of `value` and `finished`.
 */
#pragma once

#include <vector>

#include "combine/Publisher.hpp"
#include "combine/detail/Outlet.hpp"

namespace vx::combine {

// Sends one value, when asked, then finishes.
template <class O>
struct Just {
    using Output = O;
    using Failure = Never;

    O value;

    void subscribe(SubscriberPtr<O, Never> subscriber) const {
        auto outlet = detail::makeOutlet<O, Never>(std::move(subscriber), 1);
        outlet->preload(std::vector<O>{value}, Completion<Never>::finished());
        outlet->start();
    }
};

// Deduces O from the argument, as in Just(3).
template <class O>
Just(O) -> Just<O>;

} // namespace vx::combine
