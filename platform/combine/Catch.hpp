/*
 * On failure, switches from the upstream publisher to the one the handler makes from the error, as
 * one subscription seen by the downstream. The shared `Inner` is that subscription. Each phase
 * gets its own `Side` subscriber, tagged by a flag, that forwards to `Inner`. `Inner` ignores
 * events whose tag does not match the current phase. It keeps the downstream demand not yet met in
 * `demand_`, so it can pass it on to the second publisher when that publisher attaches.
 * `replaceError` is `Catch` with a handler that returns one fixed value.
 */
#pragma once

#include <memory>
#include <mutex>
#include <utility>

#include "combine/Just.hpp"
#include "combine/Publisher.hpp"

namespace vx::combine {
namespace Publishers {

// On upstream failure, continues with the publisher `handler(error)` makes;
// the demand not yet met carries over to it.
template <class Upstream, class Handler>
struct Catch {
    using NewPublisher = std::decay_t<std::invoke_result_t<const Handler&, FailureOf<Upstream>>>;
    using Output = OutputOf<Upstream>;
    using Failure = FailureOf<NewPublisher>;
    static_assert(std::is_same_v<OutputOf<NewPublisher>, Output>, "catchError's publisher must have the same output");

    Upstream upstream;
    Handler handler;

    void subscribe(SubscriberPtr<Output, Failure> subscriber) const {
        // `Inner` is handed downstream only when the first-phase subscription attaches, not here.
        auto inner = std::make_shared<Inner>(std::move(subscriber), handler);
        upstream.subscribe(std::make_shared<Side<FailureOf<Upstream>>>(inner, false));
    }

private:
    class Inner;

    // One subscriber per phase, both forwarding to the shared Inner.
    template <class InFailure>
    class Side final : public Subscriber<Output, InFailure> {
    public:
        Side(std::shared_ptr<Inner> inner, bool second) : inner_(std::move(inner)), second_(second) {}
        void receive(SubscriptionPtr s) override { inner_->attach(std::move(s), second_); }
        Demand receive(Output v) override { return inner_->value(std::move(v), second_); }
        void receive(Completion<InFailure> c) override { inner_->complete(std::move(c), second_); }

    private:
        std::shared_ptr<Inner> inner_;
        bool second_;
    };

    class Inner final : public Subscription, public std::enable_shared_from_this<Inner> {
    public:
        Inner(SubscriberPtr<Output, Failure> d, Handler h) : downstream_(std::move(d)), handler_(std::move(h)) {}

        // Rejects a subscription after the end, one from a phase other than the current one, or a
        // second one for the same phase. The rejected subscription is cancelled outside the lock.
        void attach(SubscriptionPtr s, bool second) {
            Demand pending = Demand::none();
            bool first = false;
            // Kept locally: a cancel on another thread may clear current_ before the request
            // below, and asking a cancelled subscription for more is harmless.
            SubscriptionPtr attached;
            {
                std::lock_guard lock(mutex_);
                if (done_ || second != second_ || current_) {
                    pending = Demand::none();
                } else {
                    current_ = s;
                    attached = s;
                    // Only the first phase introduces `Inner` downstream. The second phase instead
                    // requests the carried-over demand. For example, downstream asked for 5 and
                    // got 2, so the new publisher gets `request(3)`.
                    first = !second;
                    pending = demand_;
                    s = nullptr;
                }
            }
            if (s) {
                s->cancel();
                return;
            }
            if (first) downstream_->receive(std::static_pointer_cast<Subscription>(this->shared_from_this()));
            else if (!pending.isNone()) attached->request(pending);
        }

        Demand value(Output v, bool second) {
            {
                std::lock_guard lock(mutex_);
                if (done_ || second != second_) return Demand::none();
                // The value is counted against the demand before it is delivered. The extra demand
                // downstream returns is added back and also returned to the current upstream.
                demand_ -= 1;
            }
            Demand more = downstream_->receive(std::move(v));
            std::lock_guard lock(mutex_);
            demand_ += more;
            return more;
        }

        template <class InFailure>
        void complete(Completion<InFailure> c, bool second) {
            SubscriptionPtr released;
            {
                std::lock_guard lock(mutex_);
                if (done_ || second != second_) return;
                released = std::move(current_);
                // A finish in either phase, or a failure in the second phase, ends everything. A
                // first-phase failure only moves to the second phase, so later first-phase events
                // are dropped.
                if (second || c.isFinished()) done_ = true;
                else second_ = true;
            }
            if (second || c.isFinished()) {
                // A first-phase finish may have a different failure type, so it is rebuilt as a
                // finish of the downstream type.
                if constexpr (std::is_same_v<InFailure, Failure>) downstream_->receive(std::move(c));
                else downstream_->receive(Completion<Failure>::finished());
                return;
            }
            // A publisher with a `Never` failure cannot fail, so the handler call is compiled only
            // for failure types it can take.
            if constexpr (!std::is_same_v<InFailure, Never>) {
                auto next = handler_(c.error());
                // `released` still holds the old subscription here; it is let go when this method
                // returns, outside the lock.
                next.subscribe(std::make_shared<Side<Failure>>(this->shared_from_this(), true));
            }
        }

        // Between phases `current_` is empty, so the demand only accumulates in `demand_` and is
        // requested from the second publisher when it attaches.
        void request(Demand d) override {
            SubscriptionPtr s;
            {
                std::lock_guard lock(mutex_);
                if (done_) return;
                demand_ += d;
                s = current_;
            }
            if (s) s->request(d);
        }

        // Setting `done_` makes a subscription that attaches later be cancelled in `attach`.
        void cancel() override {
            SubscriptionPtr s;
            {
                std::lock_guard lock(mutex_);
                if (done_) return;
                done_ = true;
                s = std::move(current_);
            }
            if (s) s->cancel();
        }

    private:
        SubscriptionPtr current() {
            std::lock_guard lock(mutex_);
            return current_;
        }
        std::mutex mutex_;
        const SubscriberPtr<Output, Failure> downstream_;
        Handler handler_;
        SubscriptionPtr current_;
        Demand demand_ = Demand::none();
        // False during the upstream phase, true once the handler's publisher is in use.
        bool second_ = false;
        bool done_ = false;
    };
};

} // namespace Publishers

// `publisher | catchError([](Error e) { return otherPublisher; })`.
template <class Handler>
auto catchError(Handler handler) {
    return pipe([h = std::move(handler)](auto upstream) {
        return Publishers::Catch<decltype(upstream), Handler>{std::move(upstream), h};
    });
}

// Replaces a failure by one last value, then finishes.
template <class O>
auto replaceError(O value) {
    return pipe([v = std::move(value)](auto upstream) {
        using Up = decltype(upstream);
        // The error is ignored; the handler's `Just` sends `v` once and then finishes, so the
        // downstream failure type comes from `Just`.
        auto handler = [v](const FailureOf<Up>&) { return Just<OutputOf<Up>>{v}; };
        return Publishers::Catch<Up, decltype(handler)>{std::move(upstream), handler};
    });
}

} // namespace vx::combine
