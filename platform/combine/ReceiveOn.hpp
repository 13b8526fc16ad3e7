#pragma once

#include <memory>
#include <utility>

#include "combine/Publisher.hpp"
#include "combine/Scheduler.hpp"
#include "combine/detail/ReleasingOperator.hpp"

namespace vx::combine {
namespace Publishers {

// Delivers values and the completion through `scheduler`; the subscription
// and demand are not moved. Events keep their order, even on a concurrent
// scheduler.
template <class Upstream, Scheduler S>
struct ReceiveOn {
    using Output = OutputOf<Upstream>;
    using Failure = FailureOf<Upstream>;

    Upstream upstream;
    S scheduler;

    void subscribe(SubscriberPtr<Output, Failure> subscriber) const {
        upstream.subscribe(std::make_shared<Inner>(std::move(subscriber), scheduler));
    }

private:
    class Inner final : public detail::ReleasingOperator<Output, Failure> {
        using Base = detail::ReleasingOperator<Output, Failure>;

    public:
        Inner(SubscriberPtr<Output, Failure> d, S s) : Base(std::move(d)), scheduler_(std::move(s)) {}

    private:
        void scheduleRelease() override {
            scheduler_.schedule(this->releaseAction());
        }
        S scheduler_;
    };
};

} // namespace Publishers

// `publisher | receiveOn(scheduler)`.
template <Scheduler S>
auto receiveOn(S scheduler) {
    return pipe([s = std::move(scheduler)](auto upstream) {
        return Publishers::ReceiveOn<decltype(upstream), S>{std::move(upstream), s};
    });
}

} // namespace vx::combine
