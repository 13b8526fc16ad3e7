/*
 * Forwards at most maxLength upstream values, then finishes the downstream early. subscribe builds
 * an Inner operator holding the remaining count; the count is decremented under a mutex, so
 * concurrent values cannot pass the limit, and every request upstream is capped at what is still
 * left. A zero length finishes as soon as the subscription arrives.
 */
#pragma once

#include <cstddef>
#include <mutex>
#include <utility>

#include "combine/Publisher.hpp"
#include "combine/detail/OperatorBase.hpp"

namespace vx::combine {
namespace Publishers {

// Passes on the first `maxLength` values, then cancels upstream and finishes.
template <class Upstream>
struct Prefix {
    using Output = OutputOf<Upstream>;
    using Failure = FailureOf<Upstream>;

    Upstream upstream;
    std::size_t maxLength;

    void subscribe(SubscriberPtr<Output, Failure> subscriber) const {
        auto inner = std::make_shared<Inner>(std::move(subscriber), maxLength);
        if (maxLength == 0) {
            // Nothing to pass on: subscribe only to finish at once.
            inner->finishOnSubscription = true;
        }
        upstream.subscribe(inner);
    }

private:
    class Inner final : public detail::OperatorBase<Output, Failure, Output, Failure> {
        using Base = detail::OperatorBase<Output, Failure, Output, Failure>;

    public:
        Inner(SubscriberPtr<Output, Failure> d, std::size_t n) : Base(std::move(d)), remaining_(n) {}
        bool finishOnSubscription = false;

        using Base::receive;
        void receive(SubscriptionPtr subscription) override {
            Base::receive(std::move(subscription));
            if (finishOnSubscription) this->finishEarly(Completion<Failure>::finished());
        }
        Demand receive(Output value) override {
            if (this->isTerminal()) return Demand::none();
            bool last = false;
            {
                std::lock_guard lock(mutex_);
                if (remaining_ == 0) return Demand::none();
                // Only the value that brings the count to zero is last; e.g. with maxLength 2 the
                // first value leaves 1, the second leaves 0 and is last.
                last = --remaining_ == 0;
            }
            Demand more = this->downstream()->receive(std::move(value));
            if (last) {
                // After the last value is delivered, the downstream's demand is discarded and the
                // stream ends through finishEarly.
                this->finishEarly(Completion<Failure>::finished());
                return Demand::none();
            }
            return more;
        }
        void request(Demand demand) override {
            // Never ask upstream for more than can still be passed on.
            std::size_t remaining;
            {
                std::lock_guard lock(mutex_);
                remaining = remaining_;
            }
            if (remaining == 0) return;
            // Example: with 2 remaining, an unlimited request or one for 5 becomes max(2); a
            // request for 1 passes unchanged.
            Base::request(demand.isUnlimited() || demand > remaining ? Demand::max(remaining) : demand);
        }

    private:
        std::mutex mutex_;
        std::size_t remaining_;
    };
};

} // namespace Publishers

inline auto prefix(std::size_t maxLength) {
    return pipe([maxLength](auto upstream) { return Publishers::Prefix<decltype(upstream)>{std::move(upstream), maxLength}; });
}

} // namespace vx::combine
