/*
 * Sends no value and fails at once: each subscriber gets its own outlet, preloaded with no values
 * and a copy of `error`, then started.
 */
#pragma once

#include "combine/Publisher.hpp"
#include "combine/detail/Outlet.hpp"

namespace vx::combine {

// Fails at once with `error`.
template <class O, class F>
struct Fail {
    using Output = O;
    using Failure = F;

    F error;

    void subscribe(SubscriberPtr<O, F> subscriber) const {
        auto outlet = detail::makeOutlet<O, F>(std::move(subscriber), 0);
        outlet->preload(std::vector<O>{}, Completion<F>::failure(error));
        outlet->start();
    }
};

} // namespace vx::combine
