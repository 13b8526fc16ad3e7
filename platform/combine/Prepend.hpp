#pragma once

#include <memory>
#include <utility>

#include "combine/Publisher.hpp"
#include "combine/detail/FanIn.hpp"

namespace vx::combine {
namespace Publishers {

// Sends `value` first, then the values of upstream.
template <class Upstream>
struct Prepend {
    using Output = OutputOf<Upstream>;
    using Failure = FailureOf<Upstream>;

    Upstream upstream;
    Output value;

    void subscribe(SubscriberPtr<Output, Failure> subscriber) const {
        auto core = std::make_shared<detail::FanIn<Output, Failure>>();
        core->start(std::move(subscriber));
        // Queued in the outlet ahead of anything upstream sends.
        core->offer(value);
        detail::subscribeMember<Output>(core, upstream, [](auto& owner, Output v) { owner.offer(std::move(v)); });
        core->sourceFinished();
    }
};

} // namespace Publishers

template <class O>
auto prepend(O value) {
    return pipe([v = std::move(value)](auto upstream) {
        using Up = decltype(upstream);
        return Publishers::Prepend<Up>{std::move(upstream), OutputOf<Up>(v)};
    });
}

} // namespace vx::combine
