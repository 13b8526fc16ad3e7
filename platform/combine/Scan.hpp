/*
 * Builds a running fold over an upstream publisher. Each subscribe() gives the subscriber its own
 * Inner, seeded with a copy of `initial`, so subscribers never share an accumulator. Each upstream
 * value replaces the accumulator and a copy goes downstream.
 */
#pragma once

#include <utility>

#include "combine/Publisher.hpp"
#include "combine/detail/OperatorBase.hpp"

namespace vx::combine {
namespace Publishers {

// Passes on each new accumulation: next = combine(previous, value), starting
// from `initial` for every subscriber.
template <class Upstream, class Acc, class F>
struct Scan {
    using Output = Acc;
    using Failure = FailureOf<Upstream>;

    Upstream upstream;
    Acc initial;
    F nextPartialResult;

    void subscribe(SubscriberPtr<Output, Failure> subscriber) const {
        upstream.subscribe(std::make_shared<Inner>(std::move(subscriber), initial, nextPartialResult));
    }

private:
    class Inner final : public detail::OperatorBase<OutputOf<Upstream>, Failure, Output, Failure> {
        using Base = detail::OperatorBase<OutputOf<Upstream>, Failure, Output, Failure>;

    public:
        Inner(SubscriberPtr<Output, Failure> d, Acc acc, F f) : Base(std::move(d)), acc_(std::move(acc)), f_(std::move(f)) {}
        using Base::receive;
        Demand receive(OutputOf<Upstream> value) override {
            // Once the operator is terminal, late values are dropped without touching the
            // accumulator.
            if (this->isTerminal()) return Demand::none();
            // Upstream never overlaps two events, so the accumulator needs no lock.
            acc_ = f_(std::move(acc_), std::move(value));
            // The value is passed by name, so downstream gets a copy and acc_ stays for the next
            // step. Downstream's answer is returned as is, so demand passes through one for one.
            // With initial 0 and addition, values 1, 2, 3 send 1, 3, 6.
            return this->downstream()->receive(acc_);
        }

    private:
        Acc acc_;
        F f_;
    };
};

} // namespace Publishers

template <class Acc, class F>
auto scan(Acc initial, F nextPartialResult) {
    return pipe([i = std::move(initial), f = std::move(nextPartialResult)](auto upstream) {
        return Publishers::Scan<decltype(upstream), Acc, F>{std::move(upstream), i, f};
    });
}

} // namespace vx::combine
