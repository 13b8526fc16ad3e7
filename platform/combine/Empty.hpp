#pragma once

#include "combine/Publisher.hpp"
#include "combine/detail/Outlet.hpp"

namespace vx::combine {

// Sends no value: finishes at once, or never (completeImmediately = false).
template <class O, class F = Never>
struct Empty {
    using Output = O;
    using Failure = F;

    bool completeImmediately = true;

    void subscribe(SubscriberPtr<O, F> subscriber) const {
        auto outlet = detail::makeOutlet<O, F>(std::move(subscriber), 0);
        if (completeImmediately) outlet->preload(std::vector<O>{}, Completion<F>::finished());
        outlet->start();
    }
};

} // namespace vx::combine
