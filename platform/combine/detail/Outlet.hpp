#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "combine/Subscriber.hpp"

namespace vx::combine::detail {

// The delivery point of a source to one subscriber: it is the subscriber's
// subscription, keeps its demand, and hands it one event at a time, in the order
// offered, even when several threads offer values. No lock is held while the
// subscriber runs.
//
// On which thread: a value goes to the subscriber on the thread that offers it.
// A thread offering while another one delivers queues its value and waits for
// its turn, then delivers it itself; so no thread is kept delivering what other
// threads keep sending, and a fast sender is held back by a slow subscriber. A
// value offered from inside a delivery on the same thread is queued and goes
// after the current one, on that thread. The exceptions follow demand: values
// kept while the subscriber asked for nothing (the spares below, and values
// preloaded for a late subscriber) go on the thread that brings demand, that
// is, the one that calls request() or whose delivery returns more; a completion
// goes on the thread that delivers the last value before it, or the finishing
// thread. Because senders wait, a subscriber must not block on another thread
// that is sending to this same subscriber.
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
        : Outlet(std::move(downstream), spare, std::move(onEnd), lock ? std::move(lock) : std::make_shared<std::mutex>(),
                 0) {}

    // Hands this outlet to the subscriber as its subscription, then delivers
    // what was preloaded and what the subscriber itself sent meanwhile, and
    // hands over to the first other thread waiting with a value. The outlet is
    // born claimed by the thread that makes it, which must call start(), so an
    // event offered from another thread before the subscription is handed over
    // waits for it.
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
        for (const auto& value : values) queue_.push_back(Entry{value, nobody()});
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
        const unsigned char state = state_.load(std::memory_order_acquire);
        if (state == kIdle && queue_.empty() && !demand_.isNone()) {
            // Fast path: nothing queued, somebody asked.
            demand_ -= 1;
            state_.store(kDelivering, std::memory_order_relaxed);
            deliverer_ = std::this_thread::get_id();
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
        if (state == kIdle && demand_.isNone()) {
            // Nobody asked: keep it as a spare, or drop it.
            if (spare_ > 0) {
                queue_.push_back(Entry{std::move(value), nobody()});
                trimToSpare();
            }
            lock.unlock();
            return;
        }
        const std::thread::id me = std::this_thread::get_id();
        queue_.push_back(Entry{std::move(value), me});
        if (claim()) {
            drain(lock);
        } else if (deliverer_ == me) {
            lock.unlock();  // sent from inside our own delivery: that delivery's loop takes it
        } else {
            awaitTurn(lock, me);
        }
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
        turn_.notify_all();  // senders waiting for their turn leave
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
    Outlet(SubscriberPtr<Output, Failure> downstream, std::size_t spare, std::function<void()> onEnd,
           std::shared_ptr<std::mutex> lock, int)
        : mutex_(*lock), downstream_(std::move(downstream)), deliverer_(std::this_thread::get_id()),
          lock_(std::move(lock)), spare_(spare), onEnd_(std::move(onEnd)) {}

    // A queued value and the thread waiting to deliver it (nobody(): a spare or
    // preloaded value, which whoever delivers next takes along).
    struct Entry {
        Output value;
        std::thread::id owner;
    };
    static std::thread::id nobody() noexcept { return {}; }

    // With the lock held: becomes the delivering thread, or, when another
    // thread delivers, marks the outlet dirty so that thread looks again.
    bool claim() {
        // Acquire: pairs with the delivering thread's lock-free release, so
        // its last use of the subscriber happens before anything we do next.
        unsigned char s = state_.load(std::memory_order_acquire);
        if (s == kIdle) {
            state_.store(kDelivering, std::memory_order_relaxed);
            deliverer_ = std::this_thread::get_id();
            return true;
        }
        // Only the delivering thread changes the state without the lock, and
        // only from kDelivering to kIdle.
        while (!(s & kDirty) && !state_.compare_exchange_weak(s, s | kDirty, std::memory_order_acq_rel)) {
            if (s == kIdle) {
                state_.store(kDelivering, std::memory_order_relaxed);
                deliverer_ = std::this_thread::get_id();
                return true;
            }
        }
        return false;
    }

    bool owns(std::thread::id thread) const {
        for (const auto& entry : queue_)
            if (entry.owner == thread) return true;
        return false;
    }

    // With the lock held: waits until this thread's values are delivered or
    // let go, or until it is handed delivery, and then delivers. Returns unlocked.
    void awaitTurn(std::unique_lock<std::mutex>& lock, std::thread::id me) {
        // The source may let go of us while we wait.
        const auto self = this->shared_from_this();
        turn_.wait(lock, [&] { return deliverer_ == me || ended_ || !owns(me); });
        if (deliverer_ == me) drain(lock);
        else lock.unlock();
    }

    void trimToSpare() {
        while (queue_.size() > spare_) queue_.pop_front();
    }

    // Called as the delivering thread with the lock held; returns unlocked,
    // having left the outlet idle or handed delivery to a waiting sender.
    void drain(std::unique_lock<std::mutex>& lock) {
        const std::thread::id me = std::this_thread::get_id();
        std::shared_ptr<Outlet> held;
        while (!ended_) {
            if (!queue_.empty() && !demand_.isNone()) {
                const std::thread::id owner = queue_.front().owner;
                if (owner != me && owner != nobody()) {
                    // Its sender waits to deliver it on its own thread.
                    deliverer_ = owner;
                    state_.store(kDelivering, std::memory_order_relaxed);
                    turn_.notify_all();
                    // Values we sent from inside a delivery may still be queued:
                    // they wait for their turn too.
                    if (!owns(me)) {
                        lock.unlock();
                        return;
                    }
                    if (!held) held = this->shared_from_this();
                    turn_.wait(lock, [&] { return deliverer_ == me || ended_ || !owns(me); });
                    if (deliverer_ != me) {
                        lock.unlock();
                        return;
                    }
                    continue;
                }
                Output value = std::move(queue_.front().value);
                queue_.pop_front();
                demand_ -= 1;
                lock.unlock();
                Demand more = downstream_->receive(std::move(value));
                lock.lock();
                demand_ += more;
                state_.store(kDelivering, std::memory_order_relaxed);
                continue;
            }
            if (!queue_.empty()) {
                // Nobody asked: no sender waits for a value that cannot go now;
                // what is left is kept as spares.
                bool waiting = false;
                for (auto& entry : queue_) {
                    waiting = waiting || entry.owner != nobody();
                    entry.owner = nobody();
                }
                trimToSpare();
                if (waiting) turn_.notify_all();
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

    // What a send reads and writes comes first, kept together: with many
    // sources fed in turn, each cache line it touches may have to be fetched.
    std::mutex& mutex_;
    // kDelivering while one thread hands events over without the lock;
    // kDirty when something changed meanwhile that it must look at.
    static constexpr unsigned char kIdle = 0, kDelivering = 1, kDirty = 2;
    std::atomic<unsigned char> state_{kDelivering};  // start() is the first delivering thread
    bool ended_ = false;
    Demand demand_ = Demand::none();
    SubscriberPtr<Output, Failure> downstream_;
    std::thread::id deliverer_;  // meaningful while not idle
    std::optional<Completion<Failure>> completion_;
    std::deque<Entry> queue_;

    const std::shared_ptr<std::mutex> lock_;
    const std::size_t spare_;
    std::function<void()> onEnd_;
    std::condition_variable turn_;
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
