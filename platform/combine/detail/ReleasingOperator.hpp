#pragma once

#include <utility>

#include "combine/detail/SchedulingOperator.hpp"

namespace vx::combine::detail {

// The part of receive(on:) and delay that is the same: every event, the
// completion too, waits in the queue and is let go by one scheduled action;
// demand passes unchanged. Only when and how that action runs differs.
template <class Output, class Failure>
class ReleasingOperator : public SchedulingOperator<Output, Failure> {
    using Base = SchedulingOperator<Output, Failure>;

public:
    explicit ReleasingOperator(SubscriberPtr<Output, Failure> downstream) : Base(std::move(downstream), true) {}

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

protected:
    // Schedules one releaseAction() on the operator's scheduler.
    virtual void scheduleRelease() = 0;

    // Keeps the operator alive until the action has run.
    auto releaseAction() {
        return [self = std::static_pointer_cast<ReleasingOperator>(this->shared_from_this())] { self->release(); };
    }
};

} // namespace vx::combine::detail
