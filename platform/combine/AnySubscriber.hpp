#pragma once

#include <functional>
#include <utility>

#include "combine/Subscriber.hpp"

namespace vx::combine {

// A subscriber made of three closures, for one-off subscribers in adaptors and
// tests. It has no state of its own: the closures decide about demand and
// keep the subscription if they need it. Any subscriber object is already
// type-erased as SubscriberPtr<O, F>.
template <class O, class F>
class AnySubscriber final : public Subscriber<O, F> {
public:
    using SubscriptionHandler = std::function<void(SubscriptionPtr)>;
    using ValueHandler = std::function<Demand(O)>;
    using CompletionHandler = std::function<void(Completion<F>)>;

    AnySubscriber(SubscriptionHandler onSubscription, ValueHandler onValue, CompletionHandler onCompletion)
        : onSubscription_(std::move(onSubscription)), onValue_(std::move(onValue)),
          onCompletion_(std::move(onCompletion)) {}

    static SubscriberPtr<O, F> make(SubscriptionHandler onSubscription, ValueHandler onValue,
                                    CompletionHandler onCompletion) {
        return std::make_shared<AnySubscriber>(std::move(onSubscription), std::move(onValue), std::move(onCompletion));
    }

    void receive(SubscriptionPtr subscription) override {
        if (onSubscription_) onSubscription_(std::move(subscription));
    }
    Demand receive(O value) override { return onValue_ ? onValue_(std::move(value)) : Demand::none(); }
    void receive(Completion<F> completion) override {
        if (onCompletion_) onCompletion_(std::move(completion));
    }

private:
    SubscriptionHandler onSubscription_;
    ValueHandler onValue_;
    CompletionHandler onCompletion_;
};

} // namespace vx::combine
