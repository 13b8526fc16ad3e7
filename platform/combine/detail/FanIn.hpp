#pragma once

#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "combine/Publisher.hpp"
#include "combine/detail/Outlet.hpp"

namespace vx::combine::detail {

// Shared state of operators that subscribe to several publishers and feed one
// downstream (merge, flatMap, combineLatest). Each upstream is asked for
// everything; the downstream Outlet keeps values beyond its demand and
// serialises delivery. A failure anywhere cancels every upstream; the
// downstream finishes when the source side is done and every member finished.
template <class Output, class Failure>
class FanIn : public std::enable_shared_from_this<FanIn<Output, Failure>> {
public:
    using OutputType = Output;
    using FailureType = Failure;
    virtual ~FanIn() = default;

    void start(SubscriberPtr<Output, Failure> subscriber) {
        // The outlet shares our lock, so an operator can take a value's place in
        // the outlet's order under the lock that orders its own state (offerLocked).
        outlet_ = makeOutlet<Output, Failure>(std::move(subscriber), Outlet<Output, Failure>::kUnbounded, {}, lock_);
        outlet_->setOnEnd([weak = this->weak_from_this()] {
            if (auto self = weak.lock()) self->cancelAll();
        });
        outlet_->start();
    }

    // Reserves a member slot before subscribing, so a member that finishes
    // during subscribe() cannot end the whole stream early.
    std::size_t reserve() {
        std::lock_guard lock(mutex_);
        ++active_;
        return nextId_++;
    }

    void attach(std::size_t id, SubscriptionPtr subscription) {
        {
            std::lock_guard lock(mutex_);
            if (!ended_ && !subscriptions_.contains(id)) {
                subscriptions_.emplace(id, subscription);
                subscription = nullptr;
            }
        }
        if (subscription) subscription->cancel();
        else if (auto s = find(id)) s->request(Demand::unlimited());
    }

    void memberFinished(std::size_t id, const Completion<Failure>& completion) {
        std::vector<SubscriptionPtr> others;
        SubscriptionPtr own;
        bool finish = false;
        {
            std::lock_guard lock(mutex_);
            if (ended_) return;
            if (auto it = subscriptions_.find(id); it != subscriptions_.end()) {
                own = std::move(it->second);
                subscriptions_.erase(it);
            }
            --active_;
            if (completion.isFailure() || (active_ == 0 && sourceDone_)) {
                finish = true;
                ended_ = true;
                for (auto& [_, s] : subscriptions_) others.push_back(std::move(s));
                subscriptions_.clear();
            }
        }
        for (auto& s : others) s->cancel();
        if (finish) outlet_->finish(completion);
    }

    // No more members will be added.
    void sourceFinished() {
        bool finish = false;
        {
            std::lock_guard lock(mutex_);
            if (ended_ || sourceDone_) return;
            sourceDone_ = true;
            if (active_ == 0) finish = ended_ = true;
        }
        if (finish) outlet_->finish(Completion<Failure>::finished());
    }

    void offer(Output value) { outlet_->offer(std::move(value)); }
    // offer() for a caller holding mutex_; returns with it released.
    void offerLocked(Output value, std::unique_lock<std::mutex>& lock) { outlet_->offerLocked(std::move(value), lock); }

    void cancelAll() {
        std::vector<SubscriptionPtr> all;
        {
            std::lock_guard lock(mutex_);
            ended_ = true;
            for (auto& [_, s] : subscriptions_) all.push_back(std::move(s));
            subscriptions_.clear();
        }
        for (auto& s : all) s->cancel();
    }

protected:
    const std::shared_ptr<std::mutex> lock_ = std::make_shared<std::mutex>();
    std::mutex& mutex_ = *lock_;

private:
    SubscriptionPtr find(std::size_t id) {
        std::lock_guard lock(mutex_);
        auto it = subscriptions_.find(id);
        return it == subscriptions_.end() ? nullptr : it->second;
    }

    OutletPtr<Output, Failure> outlet_;
    std::map<std::size_t, SubscriptionPtr> subscriptions_;
    std::size_t nextId_ = 0;
    std::size_t active_ = 0;
    bool sourceDone_ = false;
    bool ended_ = false;
};

// One upstream of a FanIn. `onValue(owner, value)` handles each value; the
// member drops events after its own completion.
template <class In, class Owner, class OnValue>
class FanInMember final : public Subscriber<In, typename Owner::FailureType> {
    using F = typename Owner::FailureType;

public:
    FanInMember(std::shared_ptr<Owner> owner, std::size_t id, OnValue onValue)
        : owner_(std::move(owner)), id_(id), onValue_(std::move(onValue)) {}

    void receive(SubscriptionPtr s) override { owner_->attach(id_, std::move(s)); }
    Demand receive(In value) override {
        if (done_.load(std::memory_order_acquire)) return Demand::none();
        onValue_(*owner_, std::move(value));
        return Demand::none();
    }
    void receive(Completion<F> c) override {
        if (done_.exchange(true)) return;
        owner_->memberFinished(id_, c);
    }

private:
    std::shared_ptr<Owner> owner_;
    std::size_t id_;
    OnValue onValue_;
    std::atomic<bool> done_{false};
};

template <class In, class Owner, class P, class OnValue>
void subscribeMember(const std::shared_ptr<Owner>& owner, const P& publisher, OnValue onValue) {
    std::size_t id = owner->reserve();
    publisher.subscribe(std::make_shared<FanInMember<In, Owner, OnValue>>(owner, id, std::move(onValue)));
}

} // namespace vx::combine::detail
