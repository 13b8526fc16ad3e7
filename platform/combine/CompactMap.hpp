/*
 * Maps each upstream value through a transform that returns an optional and passes on only the
 * results that hold a value. `Inner` sits between upstream and downstream and forwards the
 * downstream's extra demand back to the upstream.
 */
#pragma once

#include <optional>
#include <type_traits>
#include <utility>

#include "combine/Publisher.hpp"
#include "combine/detail/OperatorBase.hpp"

namespace vx::combine {
namespace Publishers {

// Turns each value with `transform` (returning std::optional) and passes on
// only the present results; an absent one asks upstream for one more.
template <class Upstream, class F>
struct CompactMap {
    using Result = std::decay_t<std::invoke_result_t<const F&, OutputOf<Upstream>>>;
    using Output = typename Result::value_type;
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
            // After a completion or cancel, values are dropped and ask for nothing more.
            if (this->isTerminal()) return Demand::none();
            auto result = f_(std::move(value));
            // An empty result reaches no one, so one more value is requested to make up for it.
            // With demand 3 and one value dropped, the downstream still receives three.
            if (!result) return Demand::max(1);
            return this->downstream()->receive(std::move(*result));
        }

    private:
        F f_;
    };
};

} // namespace Publishers

// `compactMap` copies the transform into every subscription.
template <class F>
auto compactMap(F transform) {
    return pipe([f = std::move(transform)](auto upstream) {
        return Publishers::CompactMap<decltype(upstream), F>{std::move(upstream), f};
    });
}

} // namespace vx::combine
