#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

#include "combine/Subscriber.hpp"

namespace vx::combine::detail {

// The common part of the operators that hand events over through a scheduler
// (receive(on:), delay, debounce, throttle). Events wait in arrival order;
// each scheduled action releases one of them, and one thread at a time hands
// released events downstream. So even on a concurrent scheduler, or when an
// action runs inline inside another delivery, events arrive in order and never
// overlap. No lock is held while calling up or down; nothing passes after the
// completion or a cancel; cancel is idempotent.
//
// With `passDemand`, requests go upstream unchanged and the demand a delivery
// returns is requested upstream afterwards (receive(on:), delay). Without it,
// upstream is asked for everything once and a value finding no downstream
// demand is dropped (debounce, throttle).
template <class Output, class Failure>
class SchedulingOperator : public Subscriber<Output, Failure>,
                           public Subscription,
                           public std::enable_shared_from_this<SchedulingOperator<Output, Failure>> {
public:
    using Event = std::variant<Output, Completion<Failure>>;

    SchedulingOperator(SubscriberPtr<Output, Failure> downstream, bool passDemand)
        : downstream_(std::move(downstream)), passDemand_(passDemand) {}

    using Subscriber<Output, Failure>::receive;

    void receive(SubscriptionPtr subscription) override {
        bool accepted = false;
        {
            std::lock_guard lock(mutex_);
            if (awaiting_ && !ended_) {
                awaiting_ = false;
                upstream_ = subscription;
                accepted = true;
            }
        }
        if (!accepted) {
            subscription->cancel(); // a second subscription
            return;
        }
        // Downstream may ask, get the completion and let go of us before this returns.
        auto self = this->shared_from_this();
        downstream_->receive(std::static_pointer_cast<Subscription>(self));
        if (!passDemand_)
            if (auto up = upstream()) up->request(Demand::unlimited());
    }

    void request(Demand demand) override {
        if (passDemand_) {
            if (auto up = upstream()) up->request(demand);
            return;
        }
        std::lock_guard lock(mutex_);
        demand_ += demand;
    }

    void cancel() override {
        SubscriptionPtr up;
        {
            std::lock_guard lock(mutex_);
            if (ended_) return;
            ended_ = true;
            upstreamDone_ = true;
            queue_.clear();
            up = std::move(upstream_);
        }
        if (up) up->cancel();
        onCancel();
    }

protected:
    // Marks the upstream as done and lets go of it; false if it already was.
    bool upstreamFinished() {
        SubscriptionPtr up;
        std::lock_guard lock(mutex_);
        if (upstreamDone_) return false;
        upstreamDone_ = true;
        up = std::move(upstream_);
        return true;
    }

    bool isDone() const {
        std::lock_guard lock(mutex_);
        return upstreamDone_ || ended_;
    }

    bool isEnded() const {
        std::lock_guard lock(mutex_);
        return ended_;
    }

    // Queues an event for a later release(); false after the end.
    bool enqueue(Event event) {
        std::lock_guard lock(mutex_);
        if (ended_) return false;
        queue_.push_back(std::move(event));
        return true;
    }

    // Lets the oldest waiting event go downstream (on the calling thread,
    // unless another thread is delivering: that one takes it along).
    void release() {
        std::unique_lock lock(mutex_);
        ++released_;
        if (delivering_) return;
        delivering_ = true;
        while (!ended_ && released_ > 0 && !queue_.empty()) {
            Event event = std::move(queue_.front());
            queue_.pop_front();
            --released_;
            if (auto* value = std::get_if<Output>(&event)) {
                if (!passDemand_) {
                    if (demand_.isNone()) continue; // nobody asked: dropped
                    demand_ -= 1;
                }
                lock.unlock();
                Demand more = downstream_->receive(std::move(*value));
                if (passDemand_ && !more.isNone())
                    if (auto up = upstream()) up->request(more);
                lock.lock();
                if (!passDemand_) demand_ += more;
            } else {
                ended_ = true;
                queue_.clear();
                SubscriptionPtr up = std::move(upstream_);
                lock.unlock();
                downstream_->receive(std::move(std::get<Completion<Failure>>(event)));
                up.reset();
                onCancel();
                lock.lock();
            }
        }
        delivering_ = false;
        if (ended_) released_ = 0;
    }

    // Hook for operators holding more than the upstream subscription.
    virtual void onCancel() {}

private:
    SubscriptionPtr upstream() const {
        std::lock_guard lock(mutex_);
        return upstream_;
    }

    mutable std::mutex mutex_;
    const SubscriberPtr<Output, Failure> downstream_;
    const bool passDemand_;
    SubscriptionPtr upstream_;
    std::deque<Event> queue_;
    std::size_t released_ = 0;
    Demand demand_ = Demand::none();
    bool awaiting_ = true;
    bool delivering_ = false;
    bool upstreamDone_ = false;
    bool ended_ = false;
};

} // namespace vx::combine::detail
