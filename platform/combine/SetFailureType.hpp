/*
 * Retypes a publisher that cannot fail so that it carries failure type F. Each subscriber gets an
 * Inner that forwards values unchanged. Since upstream's failure type is Never, no failure ever
 * reaches downstream. The static_assert rejects, at compile time, any upstream that can fail.
 */
#pragma once

#include <utility>

#include "combine/Publisher.hpp"
#include "combine/detail/OperatorBase.hpp"

namespace vx::combine {
namespace Publishers {

// Gives a publisher that cannot fail the failure type `F` (it still never fails).
template <class Upstream, class F>
struct SetFailureType {
    static_assert(std::is_same_v<FailureOf<Upstream>, Never>, "setFailureType needs a publisher that cannot fail");
    using Output = OutputOf<Upstream>;
    using Failure = F;

    Upstream upstream;

    void subscribe(SubscriberPtr<Output, Failure> subscriber) const {
        upstream.subscribe(std::make_shared<Inner>(std::move(subscriber)));
    }

private:
    class Inner final : public detail::OperatorBase<Output, Never, Output, F> {
        using Base = detail::OperatorBase<Output, Never, Output, F>;

    public:
        using Base::Base;
        using Base::receive;
        Demand receive(Output value) override {
            if (this->isTerminal()) return Demand::none();
            // Values and the demand downstream returns pass straight through; only the static type
            // changes.
            return this->downstream()->receive(std::move(value));
        }
    };
};

} // namespace Publishers

// F cannot be deduced and must be named explicitly; the upstream type is deduced when the pipe is
// applied.
template <class F>
auto setFailureType() {
    return pipe([](auto upstream) { return Publishers::SetFailureType<decltype(upstream), F>{std::move(upstream)}; });
}

} // namespace vx::combine
