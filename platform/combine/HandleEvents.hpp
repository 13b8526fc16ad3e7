/*
 * Forwards every event unchanged while calling optional side-effect hooks on the way. subscribe
 * puts an Inner operator between upstream and the subscriber: values and completions pass down
 * through it, requests and cancels pass up through it, and each hook fires just before its event
 * goes on. Once the operator is terminal, no hook runs and the event is dropped, except a
 * subscription, which still reaches Base.
 */
#pragma once

#include <functional>
#include <utility>

#include "combine/Publisher.hpp"
#include "combine/detail/OperatorBase.hpp"

namespace vx::combine {

// Side-effect hooks for handleEvents; any of them may be empty. They run on
// the thread of the event, before it is passed on (a request or cancel
// before it goes upstream).
template <class O, class F>
struct EventHooks {
    std::function<void(const SubscriptionPtr&)> receiveSubscription;
    std::function<void(const O&)> receiveOutput;
    std::function<void(const Completion<F>&)> receiveCompletion;
    std::function<void()> receiveCancel;
    std::function<void(Demand)> receiveRequest;
};

namespace Publishers {

template <class Upstream>
struct HandleEvents {
    using Output = OutputOf<Upstream>;
    using Failure = FailureOf<Upstream>;

    Upstream upstream;
    EventHooks<Output, Failure> hooks;

    void subscribe(SubscriberPtr<Output, Failure> subscriber) const {
        upstream.subscribe(std::make_shared<Inner>(std::move(subscriber), hooks));
    }

private:
    class Inner final : public detail::OperatorBase<Output, Failure, Output, Failure> {
        using Base = detail::OperatorBase<Output, Failure, Output, Failure>;

    public:
        Inner(SubscriberPtr<Output, Failure> d, EventHooks<Output, Failure> h) : Base(std::move(d)), hooks_(std::move(h)) {}
        void receive(SubscriptionPtr subscription) override {
            // The subscription hook is skipped once terminal, but the subscription is still handed
            // to Base either way.
            if (!this->isTerminal() && hooks_.receiveSubscription) hooks_.receiveSubscription(subscription);
            Base::receive(std::move(subscription));
        }
        Demand receive(Output value) override {
            if (this->isTerminal()) return Demand::none();
            if (hooks_.receiveOutput) hooks_.receiveOutput(value);
            return this->downstream()->receive(std::move(value));
        }
        void receive(Completion<Failure> completion) override {
            if (this->isTerminal()) return;
            if (hooks_.receiveCompletion) hooks_.receiveCompletion(completion);
            // The hook sees the completion before Base passes it on, so side effects observe the
            // stream ending before the subscriber does.
            Base::receive(std::move(completion));
        }
        void request(Demand demand) override {
            if (this->isTerminal()) return;
            // Requests travel upstream: the hook sees the demand the downstream asked for before
            // Base forwards it.
            if (hooks_.receiveRequest) hooks_.receiveRequest(demand);
            Base::request(demand);
        }
        void cancel() override {
            if (this->isTerminal()) return;
            // Like a request, a cancel is reported first and only then handed to Base; after
            // termination neither the hook nor Base hears of it.
            if (hooks_.receiveCancel) hooks_.receiveCancel();
            Base::cancel();
        }

    private:
        EventHooks<Output, Failure> hooks_;
    };
};

} // namespace Publishers

// `publisher | handleEvents<int, Never>({.receiveOutput = ..., .receiveCancel = ...})`, or
// without template arguments through handleEvents(hooks) with deduced types.
template <class O, class F>
auto handleEvents(EventHooks<O, F> hooks) {
    return pipe([h = std::move(hooks)](auto upstream) {
        // The hook types are fixed by the explicit O and F, so a pipeline whose output or failure
        // type differs fails to compile here instead of converting.
        static_assert(std::is_same_v<OutputOf<decltype(upstream)>, O> && std::is_same_v<FailureOf<decltype(upstream)>, F>);
        return Publishers::HandleEvents<decltype(upstream)>{std::move(upstream), h};
    });
}

} // namespace vx::combine
