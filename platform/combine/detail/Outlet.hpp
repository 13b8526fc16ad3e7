#pragma once

#include <atomic>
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

    // `lock` may be shared with the source (a subject shares one among its
    // outlets, so a send takes a single lock to find and claim its outlet).
    Outlet(SubscriberPtr<Output, Failure> downstream, std::size_t spare, std::function<void()> onEnd = {},
           std::shared_ptr<std::mutex> lock = nullptr)
        : lock_(lock ? std::move(lock) : std::make_shared<std::mutex>()), mutex_(*lock_),
          downstream_(std::move(downstream)), spare_(spare), onEnd_(std::move(onEnd)) {}

    // Hands this outlet to the subscriber as its subscription, then delivers
    // whatever needs no demand (a completion with nothing kept before it).
    // The outlet is born claimed by start(), so an event offered from another
    // thread before the subscription is handed over waits for it.
    void start() {
        downstream_->receive(std::static_pointer_cast<Subscription>(this->shared_from_this()));
        std::unique_lock lock(mutex_);
        state_.store(kDelivering, std::memory_order_relaxed);
        drain(lock);
    }

    // Fills the queue before anybody else can see the outlet (replayed
    // values); takes no lock, so a source may call it under its own.
    template <class Values>
    void preload(const Values& values, const std::optional<Completion<Failure>>& completion) {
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
        offerLocked(std::move(value), lock);
    }

    // offer() for a caller already holding the shared lock; returns with it released.
    void offerLocked(Output value, std::unique_lock<std::mutex>& lock) {
        if (ended_ || completion_) {
            lock.unlock();
            return;
        }
        if (state_.load(std::memory_order_acquire) == kIdle && queue_.empty() && !demand_.isNone()) {
            // Fast path: nothing queued, somebody asked.
            demand_ -= 1;
            state_.store(kDelivering, std::memory_order_relaxed);
            lock.unlock();
            Demand more = downstream_->receive(std::move(value));
            if (more.isNone()) {
                // Nobody touched us meanwhile (that would have marked us
                // dirty under the lock): done without taking the lock again.
                unsigned char expected = kDelivering;
                if (state_.compare_exchange_strong(expected, kIdle, std::memory_order_acq_rel)) return;
            }
            lock.lock();
            demand_ += more;
            state_.store(kDelivering, std::memory_order_relaxed);
            drain(lock);
            return;
        }
        if (demand_ > queue_.size()) {
            queue_.push_back(std::move(value));
        } else if (spare_ > 0) {
            queue_.push_back(std::move(value));
            if (!demand_.isUnlimited() && queue_.size() > *demand_.count() + spare_) queue_.pop_front();
        } else {
            lock.unlock();
            return;
        }
        if (claim()) drain(lock);
        else lock.unlock();
    }

    void finish(Completion<Failure> completion) {
        std::unique_lock lock(mutex_);
        if (ended_ || completion_) return;
        completion_.emplace(std::move(completion));
        if (claim()) drain(lock);
    }

    void request(Demand demand) override {
        std::unique_lock lock(mutex_);
        if (ended_) return;
        demand_ += demand;
        if (claim()) drain(lock);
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
        if (claim()) {
            state_.store(kIdle, std::memory_order_relaxed);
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
    // With the lock held: becomes the delivering thread, or, when another
    // thread delivers, marks the outlet dirty so that thread looks again.
    bool claim() {
        // Acquire: pairs with the delivering thread's lock-free release, so
        // its last use of the subscriber happens before anything we do next.
        unsigned char s = state_.load(std::memory_order_acquire);
        if (s == kIdle) {
            state_.store(kDelivering, std::memory_order_relaxed);
            return true;
        }
        // Only the delivering thread changes the state without the lock, and
        // only from kDelivering to kIdle.
        while (!(s & kDirty) && !state_.compare_exchange_weak(s, s | kDirty, std::memory_order_acq_rel)) {
            if (s == kIdle) {
                state_.store(kDelivering, std::memory_order_relaxed);
                return true;
            }
        }
        return false;
    }

    // Called as the delivering thread with the lock held; returns idle and unlocked.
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
                state_.store(kDelivering, std::memory_order_relaxed);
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
        state_.store(kIdle, std::memory_order_release);
        SubscriberPtr<Output, Failure> released;
        std::shared_ptr<Outlet> self;
        // After the end the subscriber is let go, which breaks its cycle with us.
        if (ended_) {
            released = std::move(downstream_);
            self = std::move(keepAlive_);
        }
        lock.unlock();
    }

    const std::shared_ptr<std::mutex> lock_;
    std::mutex& mutex_;
    SubscriberPtr<Output, Failure> downstream_;
    const std::size_t spare_;
    std::function<void()> onEnd_;
    Demand demand_ = Demand::none();
    std::deque<Output> queue_;
    std::optional<Completion<Failure>> completion_;
    // kDelivering while one thread hands events over without the lock;
    // kDirty when something changed meanwhile that it must look at.
    static constexpr unsigned char kIdle = 0, kDelivering = 1, kDirty = 2;
    std::atomic<unsigned char> state_{kDelivering};  // start() is the first delivering thread
    bool ended_ = false;
    std::shared_ptr<Outlet> keepAlive_;
};

template <class Output, class Failure>
using OutletPtr = std::shared_ptr<Outlet<Output, Failure>>;

template <class Output, class Failure>
OutletPtr<Output, Failure> makeOutlet(SubscriberPtr<Output, Failure> downstream, std::size_t spare,
                                      std::function<void()> onEnd = {}, std::shared_ptr<std::mutex> lock = nullptr) {
    return std::make_shared<Outlet<Output, Failure>>(std::move(downstream), spare, std::move(onEnd), std::move(lock));
}

} // namespace vx::combine::detail
