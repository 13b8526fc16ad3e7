#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "Util/Combine/SingleMarkers.hpp"
#include "Util/Extensions/None.hpp"
#include "combine/FlatMap.hpp"
#include "combine/Publisher.hpp"

namespace vx::Publishers {

// Follows a stream without values with one produced value: when the upstream
// finishes, `produceValue` runs, its value is sent, then finished. A failure
// passes on and nothing is produced.
template <class O, class Upstream>
struct AndThen {
    static_assert(std::is_same_v<combine::OutputOf<Upstream>, combine::Never>, "andThen needs a stream without values");
    using Output = O;
    using Failure = combine::FailureOf<Upstream>;

    Upstream upstream;
    std::function<O()> produceValue;

    void subscribe(combine::SubscriberPtr<O, Failure> subscriber) const {
        upstream.subscribe(std::make_shared<AndThenSubscriber>(std::move(subscriber), produceValue));
    }

private:
    class AndThenSubscriber final : public combine::Subscriber<combine::Never, Failure> {
    public:
        AndThenSubscriber(combine::SubscriberPtr<O, Failure> downstream, std::function<O()> produceValue)
            : downstream_(std::move(downstream)), produceValue_(std::move(produceValue)) {}

        void receive(combine::SubscriptionPtr subscription) override { downstream_->receive(std::move(subscription)); }
        combine::Demand receive(combine::Never) override { return combine::Demand::none(); }
        void receive(combine::Completion<Failure> completion) override {
            if (completed_.exchange(true, std::memory_order_acq_rel)) return;
            if (completion.isFinished()) (void)downstream_->receive(produceValue_());
            downstream_->receive(std::move(completion));
        }

    private:
        const combine::SubscriberPtr<O, Failure> downstream_;
        const std::function<O()> produceValue_;
        std::atomic<bool> completed_{false};
    };
};

} // namespace vx::Publishers

namespace vx {

template <class O, class U>
struct SinglePublisherMarker<Publishers::AndThen<O, U>> : std::true_type {};

// `completable | andThen([] { return value; })`.
template <class Produce>
    requires std::is_invocable_v<const Produce&>
auto andThen(Produce produceValue) {
    return combine::pipe(
        [p = std::move(produceValue)]<combine::Publisher U>
            requires std::is_same_v<combine::OutputOf<U>, combine::Never>
        (U upstream) {
            using O = std::decay_t<std::invoke_result_t<const Produce&>>;
            return Publishers::AndThen<O, U>{std::move(upstream), std::function<O()>(p)};
        });
}

// `completable | andThenJust(value)`: a copy of `value` each time.
template <class O>
auto andThenJust(O value) {
    return andThen([value = std::move(value)] { return value; });
}

// `completable | andThenPublisher([] { return publisher; })`: when the upstream
// finishes, the function's publisher takes over with its values and completion.
template <class Make>
    requires combine::Publisher<std::invoke_result_t<const Make&>>
auto andThenPublisher(Make makePublisher) {
    return combine::pipe(
        [m = std::move(makePublisher)]<combine::Publisher U>
            requires std::is_same_v<combine::OutputOf<U>, combine::Never>
        (U upstream) {
            return Publishers::AndThen<None, U>{std::move(upstream), [] { return None{}; }} |
                   combine::flatMap([m](const None&) { return m(); });
        });
}

} // namespace vx
