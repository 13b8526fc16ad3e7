/*
 * Applies transform to each upstream value and forwards the result, whose type becomes Output.
 * subscribe wraps the subscriber in an Inner operator that upstream delivers to; map() builds the
 * publisher as a pipeline step.
 */
#pragma once

#include <type_traits>
#include <utility>

#include "combine/Publisher.hpp"
#include "combine/detail/OperatorBase.hpp"

namespace vx::combine {
namespace Publishers {

// Turns each value with `transform`.
template <class Upstream, class F>
struct Map {
    using Output = std::decay_t<std::invoke_result_t<const F&, OutputOf<Upstream>>>;
    using Failure = FailureOf<Upstream>;

    Upstream upstream;
    F transform;

    void subscribe(SubscriberPtr<Output, Failure> subscriber) const {
        upstream.subscribe(std::make_shared<Inner>(std::move(subscriber), transform));
    }

private:
    class Inner final : public detail::OperatorBase<OutputOf<Upstream>, Failure, Output, Failure> {
        using Base = detail::OperatorBase<OutputOf<Upstream>, Failure, Output, Failure>;

    public:
        Inner(SubscriberPtr<Output, Failure> d, F f) : Base(std::move(d)), f_(std::move(f)) {}
        using Base::receive;
        Demand receive(OutputOf<Upstream> value) override {
            if (this->isTerminal()) return Demand::none();
            // The value is moved into transform and the downstream's demand is returned as is,
            // since each value in yields exactly one value out.
            return this->downstream()->receive(f_(std::move(value)));
        }

    private:
        F f_;
    };
};

} // namespace Publishers

template <class F>
auto map(F transform) {
    return pipe([f = std::move(transform)](auto upstream) {
        return Publishers::Map<decltype(upstream), F>{std::move(upstream), f};
    });
}

} // namespace vx::combine
