#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

#include "combine/Subscriber.hpp"

namespace vx::combine::detail {

// The common part of an operator's inner subscriber: it subscribes upstream
// with Input/InputFailure and is itself the subscription its downstream
// (Output/Failure) receives. It drops every event after its terminal one
// (completion received, or cancelled), lets go of the upstream subscription at
// that point, and never calls across while holding its lock. The per-value
// check is one atomic load, so stateless operators stay cheap.
//
// A derived operator implements `Demand receive(Input)` (starting with
// `if (isTerminal()) return Demand::none();`) and, when its completion differs,
// `receive(Completion<InputFailure>)`.
template <class Input, class InputFailure, class Output, class Failure>
class OperatorBase : public Subscriber<Input, InputFailure>,
                     public Subscription,
                     public std::enable_shared_from_this<OperatorBase<Input, InputFailure, Output, Failure>> {
public:
    explicit OperatorBase(SubscriberPtr<Output, Failure> downstream) : downstream_(std::move(downstream)) {}

    using Subscriber<Input, InputFailure>::receive;

    void receive(SubscriptionPtr subscription) override {
        {
            std::lock_guard lock(mutex_);
            if (state_.load(std::memory_order_relaxed) == kAwaiting) {
                upstream_ = subscription;
                state_.store(kSubscribed, std::memory_order_release);
                subscription = nullptr;
            }
        }
        if (subscription) {
            subscription->cancel(); // a second subscription, or one after the end
            return;
        }
        downstream_->receive(std::static_pointer_cast<Subscription>(this->shared_from_this()));
    }

    void receive(Completion<InputFailure> completion) override {
        if (!end()) return;
        if constexpr (std::is_same_v<InputFailure, Failure>) {
            downstream_->receive(std::move(completion));
        } else {
            static_assert(std::is_same_v<InputFailure, Never>, "override receive(Completion) to convert failures");
            downstream_->receive(Completion<Failure>::finished());
        }
    }

    void request(Demand demand) override {
        if (auto up = upstream()) up->request(demand);
    }

    void cancel() override {
        SubscriptionPtr up;
        if (!end(up)) return;
        if (up) up->cancel();
        onCancel();
    }

protected:
    bool isTerminal() const { return state_.load(std::memory_order_acquire) == kTerminal; }

    // Marks the end and lets go of upstream; true for the first caller only.
    bool end() {
        SubscriptionPtr up;
        return end(up);
    }
    // As end(), handing the upstream subscription to the first caller.
    bool end(SubscriptionPtr& up) {
        std::lock_guard lock(mutex_);
        if (state_.load(std::memory_order_relaxed) == kTerminal) return false;
        state_.store(kTerminal, std::memory_order_release);
        up = std::move(upstream_);
        return true;
    }

    // Ends early from the operator's side: cancels upstream, then completes downstream.
    void finishEarly(Completion<Failure> completion) {
        SubscriptionPtr up;
        if (!end(up)) return;
        if (up) up->cancel();
        downstream_->receive(std::move(completion));
    }

    SubscriptionPtr upstream() const {
        std::lock_guard lock(mutex_);
        return upstream_;
    }

    // Hook for operators holding more than the upstream subscription.
    virtual void onCancel() {}

    const SubscriberPtr<Output, Failure>& downstream() const { return downstream_; }

private:
    static constexpr int kAwaiting = 0, kSubscribed = 1, kTerminal = 2;
    mutable std::mutex mutex_;
    const SubscriberPtr<Output, Failure> downstream_;
    SubscriptionPtr upstream_;
    std::atomic<int> state_{kAwaiting};
};

} // namespace vx::combine::detail
