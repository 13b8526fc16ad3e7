/*
 * Drops the upstream values the predicate rejects and forwards the rest unchanged. subscribe wraps
 * the downstream subscriber in an Inner operator, which is what upstream actually talks to;
 * filter() builds this publisher as a pipeline step.
 */
#pragma once

#include <utility>

#include "combine/Publisher.hpp"
#include "combine/detail/OperatorBase.hpp"

namespace vx::combine {
namespace Publishers {

// Passes on the values for which `isIncluded` is true; a dropped value asks
// upstream for one more.
template <class Upstream, class F>
struct Filter {
    using Output = OutputOf<Upstream>;
    using Failure = FailureOf<Upstream>;

    Upstream upstream;
    F isIncluded;

    void subscribe(SubscriberPtr<Output, Failure> subscriber) const {
        upstream.subscribe(std::make_shared<Inner>(std::move(subscriber), isIncluded));
    }

private:
    class Inner final : public detail::OperatorBase<Output, Failure, Output, Failure> {
        using Base = detail::OperatorBase<Output, Failure, Output, Failure>;

    public:
        Inner(SubscriberPtr<Output, Failure> d, F f) : Base(std::move(d)), f_(std::move(f)) {}
        using Base::receive;
        Demand receive(Output value) override {
            if (this->isTerminal()) return Demand::none();
            // A dropped value used up none of the downstream's demand, so returning Demand::max(1)
            // asks upstream for one more in its place; the predicate gets the value as const, so
            // it cannot change what is forwarded.
            if (!f_(std::as_const(value))) return Demand::max(1);
            return this->downstream()->receive(std::move(value));
        }

    private:
        F f_;
    };
};

} // namespace Publishers

template <class F>
auto filter(F isIncluded) {
    return pipe([f = std::move(isIncluded)](auto upstream) {
        return Publishers::Filter<decltype(upstream), F>{std::move(upstream), f};
    });
}

} // namespace vx::combine
