#pragma once

#include <memory>
#include <utility>

#include "combine/Publisher.hpp"
#include "combine/Scheduler.hpp"
#include "combine/detail/SchedulingOperator.hpp"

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
    class Inner final : public detail::SchedulingOperator<Output, Failure> {
        using Base = detail::SchedulingOperator<Output, Failure>;

    public:
        Inner(SubscriberPtr<Output, Failure> d, S s) : Base(std::move(d), true), scheduler_(std::move(s)) {}
        using Base::receive;
        Demand receive(Output value) override {
            if (this->isDone() || !this->enqueue(std::move(value))) return Demand::none();
            scheduleRelease();
            return Demand::none();
        }
        void receive(Completion<Failure> completion) override {
            if (!this->upstreamFinished() || !this->enqueue(std::move(completion))) return;
            scheduleRelease();
        }

    private:
        void scheduleRelease() {
            scheduler_.schedule([self = std::static_pointer_cast<Inner>(this->shared_from_this())] { self->release(); });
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
