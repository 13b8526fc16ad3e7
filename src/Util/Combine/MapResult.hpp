/*
 * Sits between an upstream and its subscriber and turns each value into either a new value or a
 * failure. Subscribing wraps the downstream in a fresh MapResultSubscriber, which moves from
 * awaiting to subscribed to terminal under its own lock. A successful transform is forwarded with
 * the downstream's demand. A failed one cancels the upstream once and ends the downstream with
 * that error. The marker specialisations carry the upstream's single and at-most-one markings over
 * to the mapped publisher.
 */
#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "Util/Combine/Result.hpp"
#include "Util/Combine/SingleMarkers.hpp"
#include "Util/Combine/SubscriptionStatus.hpp"
#include "Util/Extensions/UnfairLock.hpp"
#include "combine/Publisher.hpp"

namespace vx::Publishers {

// Maps every value through `transform`, which gives a new value or an error;
// an error cancels the upstream and becomes the stream's failure.
template <class O, class Upstream>
struct MapResult {
    using Output = O;
    using Failure = combine::FailureOf<Upstream>;
    using Input = combine::OutputOf<Upstream>;
    using Transform = std::function<vx::Result<O, Failure>(Input)>;

    MapResult(Upstream upstream_, Transform transform_)
        : upstream(std::move(upstream_)), transform(std::move(transform_)) {}

    Upstream upstream;
    Transform transform;

    void subscribe(combine::SubscriberPtr<O, Failure> subscriber) const {
        // Each subscription gets its own subscriber and its own copy of `transform`, so
        // subscriptions share no status.
        upstream.subscribe(std::make_shared<MapResultSubscriber>(std::move(subscriber), transform));
    }

    // Public so that its own cancel() can be reached; the downstream gets the
    // upstream's subscription itself. Status changes happen under the lock,
    // calls across never do. Nothing passes after the terminal event.
    class MapResultSubscriber final : public combine::Subscriber<Input, Failure> {
    public:
        MapResultSubscriber(combine::SubscriberPtr<O, Failure> downstream, Transform transform)
            : downstream_(std::move(downstream)), transform_(std::move(transform)) {}

        void receive(combine::SubscriptionPtr subscription) override {
            // Only the first subscription, arriving while awaiting, is accepted. A second one, or
            // one after a cancel or terminal event, is cancelled and never reaches the downstream.
            const bool accepted = lock_.withLock([&] {
                if (!status_.isAwaiting()) return false;
                status_ = Status::subscribed(subscription);
                return true;
            });
            if (!accepted) {
                subscription->cancel();
                return;
            }
            downstream_->receive(std::move(subscription));
        }

        combine::Demand receive(Input input) override {
            // A value that arrives after the terminal event is dropped and asks for nothing more.
            if (lock_.withLock([&] { return status_.isTerminal(); })) return combine::Demand::none();
            // The transform runs outside the lock, so it may be slow or call back into this
            // subscriber.
            vx::Result<O, Failure> result = transform_(std::move(input));
            // On success the downstream's demand is returned upstream unchanged.
            if (O* value = result.successValue()) return downstream_->receive(std::move(*value));
            combine::SubscriptionPtr taken;
            // A completion or cancel may race with this failure. Only the path that finds the
            // status not yet terminal takes the subscription and reports; the others return no
            // demand.
            const bool first = lock_.withLock([&] {
                if (status_.isTerminal()) return false;
                if (auto* s = status_.subscription()) taken = std::move(*s);
                status_ = Status::terminal();
                return true;
            });
            if (!first) return combine::Demand::none();
            // The upstream is cancelled before the failure is sent, and outside the lock, as the
            // class requires.
            if (taken) taken->cancel();
            downstream_->receive(combine::Completion<Failure>::failure(std::move(*result.failureValue())));
            return combine::Demand::none();
        }

        void receive(combine::Completion<Failure> completion) override {
            const bool pass = lock_.withLock([&] {
                // A completion counts only while subscribed. After a transform failure or a cancel
                // it is swallowed, so the downstream gets exactly one terminal event.
                if (!status_.isSubscribed()) return false;
                status_ = Status::terminal();
                return true;
            });
            if (pass) downstream_->receive(std::move(completion));
        }

        void cancel() {
            combine::SubscriptionPtr taken;
            // Without a held subscription the status is left as it is.
            lock_.withLock([&] {
                if (auto* s = status_.subscription()) {
                    taken = std::move(*s);
                    status_ = Status::terminal();
                }
            });
            if (taken) taken->cancel();
        }

    private:
        using Status = SubscriptionStatus<combine::SubscriptionPtr>;
        const combine::SubscriberPtr<O, Failure> downstream_;
        const Transform transform_;
        UnfairLock lock_;
        Status status_ = Status::awaiting();
    };
};

} // namespace vx::Publishers

namespace vx {

// Mapping never adds values, since a failure only ends the stream early, so the upstream's markers
// still hold.
template <class O, class U>
struct SinglePublisherMarker<Publishers::MapResult<O, U>> : SinglePublisherMarker<U> {};
template <class O, class U>
struct MaybePublisherMarker<Publishers::MapResult<O, U>> : MaybePublisherMarker<U> {};

// `publisher | mapResult([](Input v) { return Result<O, Failure>::...; })`.
template <class F>
auto mapResult(F transform) {
    return combine::pipe([t = std::move(transform)]<combine::Publisher U>(U upstream) {
        using R = std::decay_t<std::invoke_result_t<const F&, combine::OutputOf<U>>>;
        // Both checks fail at compile time, naming the rule, instead of failing deep inside the
        // type.
        static_assert(ResultType<R>, "mapResult's transform must return a Result");
        using O = typename ResultTraits<R>::Success;
        static_assert(std::is_same_v<R, vx::Result<O, combine::FailureOf<U>>>,
                      "mapResult's transform must return a Result with the upstream's failure type");
        return Publishers::MapResult<O, U>(std::move(upstream), t);
    });
}

} // namespace vx
