/*
 * Shared test helpers for the Combine tests. `StreamRecorder` is a subscriber that logs each event
 * as text under a mutex and signals a condition variable, so other threads can wait for a given
 * number of events. `ManualPublisher` gives every subscriber one shared `Link` subscription that
 * records requests and cancels. It pushes values and completions straight into its latest
 * subscriber regardless of demand, and keeps the demand each value was answered with.
 * `pumpMainUntil` runs the calling thread's run loop for work sent to the main queue. `TestError`
 * is a comparable, printable failure type.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "combine/Combine.hpp"
#include "dispatch/RunLoop.hpp"

namespace vx::testing {

// Records every event as text ("sub", the value, "finished", "failure(e)")
// without filtering, so events after a completion show up. Asks for
// `initial` on subscription and answers each value with `perValue`.
template <class O, class F>
class StreamRecorder final : public combine::Subscriber<O, F> {
public:
    explicit StreamRecorder(combine::Demand initial = combine::Demand::unlimited(),
                            combine::Demand perValue = combine::Demand::none())
        : initial_(initial), perValue_(perValue) {}

    static std::shared_ptr<StreamRecorder> make(combine::Demand initial = combine::Demand::unlimited(),
                                                combine::Demand perValue = combine::Demand::none()) {
        return std::make_shared<StreamRecorder>(initial, perValue);
    }

    // The subscription is stored and "sub" is logged before any request, so values sent during
    // `request` are logged after "sub".
    void receive(combine::SubscriptionPtr s) override {
        {
            std::lock_guard lock(mutex_);
            subscription_ = s;
            events_.push_back("sub");
        }
        changed_.notify_all();
        // The request is made outside the lock. A publisher may deliver values from inside
        // `request`, and `add` takes the same non-recursive mutex.
        if (!initial_.isNone()) s->request(initial_);
    }
    combine::Demand receive(O value) override {
        std::ostringstream text;
        // Values without `operator<<` are logged as an empty string, which still counts as an
        // event.
        if constexpr (requires { text << value; }) text << value;
        add(text.str());
        return perValue_;
    }
    void receive(combine::Completion<F> c) override {
        std::ostringstream text;
        text << c;
        {
            std::lock_guard lock(mutex_);
            subscription_.reset(); // as every subscriber does: no cycle with the subscription
        }
        add(text.str());
    }

    std::vector<std::string> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // The subscription is moved out under the lock and cancelled outside it, so callbacks from the
    // cancel cannot deadlock. A second call finds nothing and does nothing.
    void cancel() {
        combine::SubscriptionPtr s;
        {
            std::lock_guard lock(mutex_);
            s = std::move(subscription_);
        }
        if (s) s->cancel();
    }
    // The subscription is copied rather than moved, so later requests and `cancel` still reach it.
    void request(combine::Demand d) {
        combine::SubscriptionPtr s;
        {
            std::lock_guard lock(mutex_);
            s = subscription_;
        }
        if (s) s->request(d);
    }
    // Waits (generously) until `count` events arrived; true when they did.
    bool waitForEvents(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
        std::unique_lock lock(mutex_);
        // The predicate form copes with spurious wakeups. The result is false if fewer than
        // `count` events arrived within `limit`.
        return changed_.wait_for(lock, limit, [&] { return events_.size() >= count; });
    }

private:
    void add(std::string event) {
        {
            std::lock_guard lock(mutex_);
            events_.push_back(std::move(event));
        }
        changed_.notify_all();
    }
    const combine::Demand initial_, perValue_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> events_;
    combine::SubscriptionPtr subscription_;
};

using Events = std::vector<std::string>;

// A hand-driven upstream: records requests and cancels, and sends whatever the
// test tells it to, ignoring demand (so operators' own checks are exercised).
template <class O, class F>
class ManualPublisher {
public:
    using Output = O;
    using Failure = F;

    // There is one `Link` per publisher state, shared by every subscriber, so requests and cancels
    // from all subscriptions add up in the same lists.
    struct Link final : combine::Subscription {
        std::mutex mutex;
        std::vector<combine::Demand> requests;
        int cancels = 0;
        void request(combine::Demand d) override {
            std::lock_guard lock(mutex);
            requests.push_back(d);
        }
        void cancel() override {
            std::lock_guard lock(mutex);
            ++cancels;
        }
        int cancelCount() {
            std::lock_guard lock(mutex);
            return cancels;
        }
    };
    struct State {
        std::mutex mutex;
        combine::SubscriberPtr<O, F> subscriber;
        std::shared_ptr<Link> link = std::make_shared<Link>();
        std::vector<combine::Demand> answers;
    };

    // Replaces any earlier subscriber: later sends go only to the latest one.
    void subscribe(combine::SubscriberPtr<O, F> s) const {
        {
            std::lock_guard lock(state->mutex);
            state->subscriber = s;
        }
        // Called outside the state lock, so a subscriber may request or cancel from inside
        // `receive`.
        s->receive(std::static_pointer_cast<combine::Subscription>(state->link));
    }
    combine::Demand send(O value) const {
        // The subscriber is called without holding the state mutex, so a send made from inside its
        // own delivery does not deadlock.
        auto d = current()->receive(std::move(value));
        std::lock_guard lock(state->mutex);
        state->answers.push_back(d);
        return d;
    }
    // Nothing is marked as ended, so later sends still reach the subscriber. This lets tests check
    // that operators drop late events.
    void finish() const { current()->receive(combine::Completion<F>::finished()); }
    void fail(F error) const { current()->receive(combine::Completion<F>::failure(std::move(error))); }
    std::vector<combine::Demand> answers() const {
        std::lock_guard lock(state->mutex);
        return state->answers;
    }
    int cancels() const { return state->link->cancelCount(); }
    std::vector<combine::Demand> requests() const {
        std::lock_guard lock(state->link->mutex);
        return state->link->requests;
    }

    // Held by `shared_ptr`, so copies of a `ManualPublisher` (for example, inside a zip's vector)
    // drive the same subscriber and share the same logs.
    std::shared_ptr<State> state = std::make_shared<State>();

private:
    combine::SubscriberPtr<O, F> current() const {
        std::lock_guard lock(state->mutex);
        return state->subscriber;
    }
};

// Runs the calling thread's run loop until `done` holds (generous bound); true when it did.
inline bool pumpMainUntil(const std::function<bool()>& done) {
    auto loop = dispatch::RunLoop::current();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        // Each pass waits at most 10 ms on the run loop, so `done` is checked again at least that
        // often until the five-second deadline.
        loop->runOnce(dispatch::DispatchTime::now() + dispatch::DispatchTimeInterval::milliseconds(10));
    }
    return true;
}

// Prints its text, which is what appears in the recorders' "failure(...)" entries.
struct TestError {
    std::string what;
    friend bool operator==(const TestError&, const TestError&) = default;
    friend std::ostream& operator<<(std::ostream& os, const TestError& e) { return os << e.what; }
};

} // namespace vx::testing
