/*
 * A subscriber that writes each received value into one member of a shared root object; `assign`
 * subscribes it and returns a handle. It accepts one subscription and asks it for unlimited
 * demand. A completion or `cancel()` ends it for good: it drops the root and the subscription, and
 * later values are ignored.
 */
#pragma once

#include <memory>
#include <mutex>
#include <utility>

#include "combine/AnyCancellable.hpp"
#include "combine/Publisher.hpp"

namespace vx::combine {
namespace Subscribers {

// Writes every value into `root->*member`. It holds the root until it
// completes or is cancelled, then lets it go.
template <class Root, class Value>
class Assign final : public Subscriber<Value, Never> {
public:
    Assign(std::shared_ptr<Root> root, Value Root::*member) : root_(std::move(root)), member_(member) {}

    // Only the first subscription is kept, and only before the end. A second one, or one arriving
    // after completion or cancel, is cancelled. The request and the cancel run outside the lock.
    void receive(SubscriptionPtr subscription) override {
        bool accepted = false;
        {
            std::lock_guard lock(mutex_);
            if (!ended_ && !subscription_) {
                subscription_ = subscription;
                accepted = true;
            }
        }
        if (accepted) subscription->request(Demand::unlimited());
        else subscription->cancel();
    }

    // The root is copied under the lock so it stays alive during the write even if `end()` drops
    // `root_` at the same moment. Demand is already unlimited, so no more is asked.
    Demand receive(Value value) override {
        std::shared_ptr<Root> root;
        {
            std::lock_guard lock(mutex_);
            root = root_;
        }
        if (root) (*root).*member_ = std::move(value);
        return Demand::none();
    }

    void receive(Completion<Never>) override { end(); }

    void cancel() {
        if (auto subscription = end()) subscription->cancel();
    }

private:
    // The local `root` is declared before the lock, so it is destroyed after the mutex is
    // released. The root's destructor therefore never runs under `mutex_`. The caller decides
    // whether to cancel the subscription that is returned.
    SubscriptionPtr end() {
        std::shared_ptr<Root> root;
        SubscriptionPtr subscription;
        std::lock_guard lock(mutex_);
        ended_ = true;
        root = std::move(root_);
        subscription = std::move(subscription_);
        return subscription;
    }

    std::mutex mutex_;
    std::shared_ptr<Root> root_;
    Value Root::*member_;
    SubscriptionPtr subscription_;
    bool ended_ = false;
};

} // namespace Subscribers

// `publisher | assign(&Root::member, root)`.
template <class Root, class Value>
auto assign(Value Root::*member, std::shared_ptr<Root> root) {
    // The handle is made from the subscriber before subscribing, so it exists even if the
    // publisher delivers synchronously.
    return pipe([member, root = std::move(root)](auto publisher) {
        static_assert(std::is_same_v<FailureOf<decltype(publisher)>, Never>, "assign needs a publisher that cannot fail");
        auto subscriber = std::make_shared<Subscribers::Assign<Root, Value>>(root, member);
        AnyCancellable handle(subscriber);
        publisher.subscribe(subscriber);
        return handle;
    });
}

} // namespace vx::combine
