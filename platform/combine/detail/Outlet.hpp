#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "combine/Subscriber.hpp"

namespace vx::combine::detail {

// The delivery point of a source to one subscriber: it is the subscriber's
// subscription, keeps its demand, and hands it one event at a time even when
// several threads offer values. A thread that finds another one delivering
// leaves its event in the queue for that thread, so no lock is held while the
// subscriber runs and a value sent from inside a delivery on the same thread
// comes after the current one instead of deadlocking.
//
// `spare` is how many values it keeps for the subscriber beyond its demand:
// 0 drops a value nobody asked for (passthrough), 1 keeps the latest (current
// value), n keeps the latest n (replay), unbounded keeps all (merging sources).
// A completion waits behind the values kept.
template <class Output, class Failure>
class Outlet final : public Subscription, public std::enable_shared_from_this<Outlet<Output, Failure>> {
public:
    static constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();

    Outlet(SubscriberPtr<Output, Failure> downstream, std::size_t spare, std::function<void()> onEnd = {})
        : downstream_(std::move(downstream)), spare_(spare), onEnd_(std::move(onEnd)) {}

    // Hands this outlet to the subscriber as its subscription, then delivers
    // whatever needs no demand (a completion with nothing kept before it).
    void start() {
        downstream_->receive(std::static_pointer_cast<Subscription>(this->shared_from_this()));
        std::unique_lock lock(mutex_);
        if (ended_ || delivering_) return;
        delivering_ = true;
        drain(lock);
    }

    // Fills the queue before anybody can see the outlet (replayed values).
    template <class Values>
    void preload(const Values& values, const std::optional<Completion<Failure>>& completion) {
        std::lock_guard lock(mutex_);
        queue_.insert(queue_.end(), values.begin(), values.end());
        completion_ = completion;
    }

    // Sets what runs once when the subscription ends (cancel or completion).
    void setOnEnd(std::function<void()> onEnd) {
        std::unique_lock lock(mutex_);
        if (!ended_) {
            onEnd_ = std::move(onEnd);
            return;
        }
        lock.unlock();
        if (onEnd) onEnd();
    }

    void offer(Output value) {
        std::unique_lock lock(mutex_);
        if (ended_ || completion_) return;
        if (!delivering_ && queue_.empty() && !demand_.isNone()) {
            // Fast path: nothing queued, somebody asked.
            demand_ -= 1;
            delivering_ = true;
            lock.unlock();
            Demand more = downstream_->receive(std::move(value));
            lock.lock();
            demand_ += more;
            drain(lock);
            return;
        }
        if (demand_ > queue_.size()) {
            queue_.push_back(std::move(value));
        } else if (spare_ > 0) {
            queue_.push_back(std::move(value));
            if (!demand_.isUnlimited() && queue_.size() > *demand_.count() + spare_) queue_.pop_front();
        } else {
            return;
        }
        if (!delivering_) {
            delivering_ = true;
            drain(lock);
        }
    }

    void finish(Completion<Failure> completion) {
        std::unique_lock lock(mutex_);
        if (ended_ || completion_) return;
        completion_.emplace(std::move(completion));
        if (!delivering_) {
            delivering_ = true;
            drain(lock);
        }
    }

    void request(Demand demand) override {
        std::unique_lock lock(mutex_);
        if (ended_) return;
        demand_ += demand;
        if (!delivering_) {
            delivering_ = true;
            drain(lock);
        }
    }

    void cancel() override {
        std::unique_lock lock(mutex_);
        if (ended_) return;
        ended_ = true;
        queue_.clear();
        completion_.reset();
        auto onEnd = std::move(onEnd_);
        onEnd_ = nullptr;
        SubscriberPtr<Output, Failure> released;
        if (!delivering_) {
            released = std::move(downstream_);
        } else {
            // The subscriber may drop its last reference to us while a
            // delivery is still on the stack; the delivering thread lets go.
            keepAlive_ = this->shared_from_this();
        }
        lock.unlock();
        if (onEnd) onEnd();
    }

    bool isEnded() const {
        std::lock_guard lock(mutex_);
        return ended_ || completion_.has_value();
    }

private:
    // Called with delivering_ set and the lock held; returns with both cleared.
    void drain(std::unique_lock<std::mutex>& lock) {
        while (!ended_) {
            if (!queue_.empty() && !demand_.isNone()) {
                Output value = std::move(queue_.front());
                queue_.pop_front();
                demand_ -= 1;
                lock.unlock();
                Demand more = downstream_->receive(std::move(value));
                lock.lock();
                demand_ += more;
                continue;
            }
            if (completion_ && queue_.empty()) {
                keepAlive_ = this->shared_from_this();
                Completion<Failure> completion = std::move(*completion_);
                ended_ = true;
                auto onEnd = std::move(onEnd_);
                onEnd_ = nullptr;
                lock.unlock();
                downstream_->receive(std::move(completion));
                if (onEnd) onEnd();
                lock.lock();
            }
            break;
        }
        delivering_ = false;
        SubscriberPtr<Output, Failure> released;
        std::shared_ptr<Outlet> self;
        // After the end the subscriber is let go, which breaks its cycle with us.
        if (ended_) {
            released = std::move(downstream_);
            self = std::move(keepAlive_);
        }
        lock.unlock();
    }

    mutable std::mutex mutex_;
    SubscriberPtr<Output, Failure> downstream_;
    const std::size_t spare_;
    std::function<void()> onEnd_;
    Demand demand_ = Demand::none();
    std::deque<Output> queue_;
    std::optional<Completion<Failure>> completion_;
    bool delivering_ = false;
    bool ended_ = false;
    std::shared_ptr<Outlet> keepAlive_;
};

template <class Output, class Failure>
using OutletPtr = std::shared_ptr<Outlet<Output, Failure>>;

template <class Output, class Failure>
OutletPtr<Output, Failure> makeOutlet(SubscriberPtr<Output, Failure> downstream, std::size_t spare,
                                      std::function<void()> onEnd = {}) {
    return std::make_shared<Outlet<Output, Failure>>(std::move(downstream), spare, std::move(onEnd));
}

} // namespace vx::combine::detail
