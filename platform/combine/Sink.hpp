#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "combine/AnyCancellable.hpp"
#include "combine/Publisher.hpp"

namespace vx::combine {
namespace Subscribers {

// Asks for every value and hands each event to its closures. It keeps its
// subscription until it completes or is cancelled. The closures live as long
// as the sink (a value being delivered on one thread while another cancels
// must still find them); after the completion they are released, both at once,
// so what the completion closure owns outlives every call of the value closure.
template <class O, class F>
class Sink final : public Subscriber<O, F> {
public:
    using ValueHandler = std::function<void(O)>;
    using CompletionHandler = std::function<void(Completion<F>)>;

    Sink(CompletionHandler onCompletion, ValueHandler onValue)
        : onValue_(std::move(onValue)), onCompletion_(std::move(onCompletion)) {}

    void receive(SubscriptionPtr subscription) override {
        {
            std::lock_guard lock(mutex_);
            if (state_.load(std::memory_order_relaxed) == kAwaiting) {
                subscription_ = subscription;
                state_.store(kSubscribed, std::memory_order_release);
                subscription = nullptr;
            }
        }
        if (subscription) {
            subscription->cancel();
            return;
        }
        if (auto s = current()) s->request(Demand::unlimited());
    }

    Demand receive(O value) override {
        if (state_.load(std::memory_order_acquire) != kSubscribed) return Demand::none();
        if (onValue_) onValue_(std::move(value));
        return Demand::none();
    }

    void receive(Completion<F> completion) override {
        SubscriptionPtr released;
        {
            std::lock_guard lock(mutex_);
            if (state_.load(std::memory_order_relaxed) == kTerminal) return;
            state_.store(kTerminal, std::memory_order_release);
            released = std::move(subscription_);
        }
        auto onCompletion = std::move(onCompletion_);
        onCompletion_ = nullptr;
        auto onValue = std::move(onValue_);
        onValue_ = nullptr;
        if (onCompletion) onCompletion(std::move(completion));
    }

    void cancel() {
        SubscriptionPtr subscription;
        {
            std::lock_guard lock(mutex_);
            if (state_.load(std::memory_order_relaxed) == kTerminal) return;
            state_.store(kTerminal, std::memory_order_release);
            subscription = std::move(subscription_);
        }
        if (subscription) subscription->cancel();
    }

private:
    SubscriptionPtr current() const {
        std::lock_guard lock(mutex_);
        return subscription_;
    }
    static constexpr int kAwaiting = 0, kSubscribed = 1, kTerminal = 2;
    // What a value reads comes first, kept together: with many sinks fed in
    // turn, each cache line a value touches may have to be fetched.
    std::atomic<int> state_{kAwaiting};
    ValueHandler onValue_;
    mutable std::mutex mutex_;
    SubscriptionPtr subscription_;
    CompletionHandler onCompletion_;
};

} // namespace Subscribers

// Subscribes a Sink to `publisher` and returns its handle; releasing the last
// copy of the handle cancels the subscription.
template <Publisher P, class OnCompletion, class OnValue>
AnyCancellable sinkTo(const P& publisher, OnCompletion&& onCompletion, OnValue&& onValue) {
    auto sink = std::make_shared<Subscribers::Sink<OutputOf<P>, FailureOf<P>>>(
        std::forward<OnCompletion>(onCompletion), std::forward<OnValue>(onValue));
    AnyCancellable handle(sink);
    publisher.subscribe(sink);
    return handle;
}

// `publisher | sink(onCompletion, onValue)`.
template <class OnCompletion, class OnValue>
auto sink(OnCompletion onCompletion, OnValue onValue) {
    return pipe([c = std::move(onCompletion), v = std::move(onValue)](auto publisher) {
        return sinkTo(publisher, c, v);
    });
}

// `publisher | sink(onValue)`, only for publishers that cannot fail.
template <class OnValue>
auto sink(OnValue onValue) {
    return pipe([v = std::move(onValue)](auto publisher) {
        static_assert(std::is_same_v<FailureOf<decltype(publisher)>, Never>,
                      "sink(onValue) needs a publisher that cannot fail; pass a completion handler too");
        return sinkTo(publisher, [](auto) {}, v);
    });
}

} // namespace vx::combine
