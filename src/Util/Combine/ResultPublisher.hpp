#pragma once

#include <atomic>
#include <memory>
#include <utility>

#include "Util/Combine/Result.hpp"
#include "Util/Combine/SingleMarkers.hpp"
#include "combine/Publisher.hpp"

namespace vx::Publishers {

// A stream that cannot fail: each value arrives as a success, and a failure as
// one last value holding the error, then finished.
template <class Upstream>
struct Result {
    using Output = ::vx::Result<combine::OutputOf<Upstream>, combine::FailureOf<Upstream>>;
    using Failure = combine::Never;

    Upstream upstream;

    void subscribe(combine::SubscriberPtr<Output, combine::Never> subscriber) const {
        upstream.subscribe(std::make_shared<ResultSubscriber>(std::move(subscriber)));
    }

private:
    class ResultSubscriber final : public combine::Subscriber<combine::OutputOf<Upstream>, combine::FailureOf<Upstream>> {
    public:
        explicit ResultSubscriber(combine::SubscriberPtr<Output, combine::Never> other) : other_(std::move(other)) {}

        // One value in makes one value out, so the downstream's demand needs no translation.
        void receive(combine::SubscriptionPtr subscription) override { other_->receive(std::move(subscription)); }
        combine::Demand receive(combine::OutputOf<Upstream> value) override {
            if (completed_.load(std::memory_order_acquire)) return combine::Demand::none();
            return other_->receive(Output::success(std::move(value)));
        }
        void receive(combine::Completion<combine::FailureOf<Upstream>> completion) override {
            if (completed_.exchange(true, std::memory_order_acq_rel)) return;
            // The failure is sent whatever the demand: it stands for the completion.
            if (completion.isFailure()) (void)other_->receive(Output::failure(completion.error()));
            other_->receive(combine::Completion<combine::Never>::finished());
        }

    private:
        const combine::SubscriberPtr<Output, combine::Never> other_;
        std::atomic<bool> completed_{false};
    };
};

} // namespace vx::Publishers

namespace vx {

template <class U>
struct SinglePublisherMarker<Publishers::Result<U>> : SinglePublisherMarker<U> {};
template <class U>
struct MaybePublisherMarker<Publishers::Result<U>> : MaybePublisherMarker<U> {};

// `publisher | asResult()`: does not subscribe.
inline auto asResult() {
    return combine::pipe([]<combine::Publisher U>(U upstream) { return Publishers::Result<U>{std::move(upstream)}; });
}

} // namespace vx
