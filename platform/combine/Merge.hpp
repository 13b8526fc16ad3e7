/*
 * Interleaves two publishers of the same Output and Failure into one stream. subscribe creates a
 * shared FanIn core, attaches the subscriber to it, then subscribes each publisher as a member
 * whose values the core offers downstream.
 */
#pragma once

#include <memory>
#include <utility>

#include "combine/Publisher.hpp"
#include "combine/detail/FanIn.hpp"

namespace vx::combine {
namespace Publishers {

// Values of both publishers as they come; finishes when both finished, fails
// at the first failure.
template <class A, class B>
struct Merge {
    static_assert(std::is_same_v<OutputOf<A>, OutputOf<B>> && std::is_same_v<FailureOf<A>, FailureOf<B>>,
                  "merge needs publishers of the same output and failure");
    using Output = OutputOf<A>;
    using Failure = FailureOf<A>;

    A a;
    B b;

    void subscribe(SubscriberPtr<Output, Failure> subscriber) const {
        auto core = std::make_shared<detail::FanIn<Output, Failure>>();
        core->start(std::move(subscriber));
        auto forward = [](auto& owner, Output v) { owner.offer(std::move(v)); };
        detail::subscribeMember<Output>(core, a, forward);
        detail::subscribeMember<Output>(core, b, forward);
        // Called only after both a and b have been added as members, marking that no further
        // members will join.
        core->sourceFinished();
    }
};

} // namespace Publishers

template <Publisher B>
auto merge(B other) {
    return pipe([b = std::move(other)](auto a) { return Publishers::Merge<decltype(a), B>{std::move(a), b}; });
}

} // namespace vx::combine
