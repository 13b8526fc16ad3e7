#pragma once

#include <memory>

#include "combine/Completion.hpp"
#include "combine/Demand.hpp"
#include "combine/Subscription.hpp"

namespace vx::combine {

// Receives, in order: one subscription, then values (each answered with the
// extra demand it adds), then at most one completion. A publisher never calls
// one subscriber from two threads at once.
//
// Every subscriber with state keeps one contract: it never calls upstream or
// downstream while holding a lock, drops every event after its terminal one,
// and treats a second cancel as a no-op. It lets go of its subscription when it
// completes or cancels, which breaks the subscriber <-> subscription cycle.
template <class Output, class Failure>
class Subscriber {
public:
    using Input = Output;
    using InputFailure = Failure;

    virtual ~Subscriber() = default;
    virtual void receive(SubscriptionPtr subscription) = 0;
    virtual Demand receive(Output value) = 0;
    virtual void receive(Completion<Failure> completion) = 0;
};

template <class Output, class Failure>
using SubscriberPtr = std::shared_ptr<Subscriber<Output, Failure>>;

} // namespace vx::combine
