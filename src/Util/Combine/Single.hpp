#pragma once

#include <atomic>
#include <memory>
#include <type_traits>
#include <utility>

#include "Util/Combine/Result.hpp"
#include "Util/Combine/SingleMarkers.hpp"
#include "Util/Combine/UnsafeMarked.hpp"
#include "combine/AnyPublisher.hpp"
#include "combine/Fail.hpp"
#include "combine/Future.hpp"
#include "combine/Just.hpp"
#include "combine/Prefix.hpp"
#include "combine/Publisher.hpp"
#include "combine/SetFailureType.hpp"

namespace vx::Publishers {

// Any publisher whose author vouches that it sends one value; nothing is checked.
template <class Upstream>
class UnsafeSingle : public UnsafeMarked<Upstream> {
public:
    using UnsafeMarked<Upstream>::UnsafeMarked;
};

template <class Upstream>
UnsafeSingle(Upstream) -> UnsafeSingle<Upstream>;

// A stream of exactly one value, or a failure. Made only from publishers
// marked single-value; a subscriber sees at most the first value.
template <class O, class F>
class Single {
public:
    using Output = O;
    using Failure = F;

    template <class P>
        requires(!std::is_same_v<std::remove_cvref_t<P>, Single> && IsSinglePublisher<P> &&
                 std::is_same_v<combine::OutputOf<std::remove_cvref_t<P>>, O> &&
                 std::is_same_v<combine::FailureOf<std::remove_cvref_t<P>>, F>)
    explicit Single(P&& publisher) : upstream_(std::forward<P>(publisher)) {}

    // The value, then finished.
    static Single just(O value) {
        return Single(combine::Publishers::SetFailureType<combine::Just<O>, F>{combine::Just<O>{std::move(value)}});
    }
    // Fails at once.
    static Single error(F failure) { return Single(combine::Fail<O, F>{std::move(failure)}); }
    // Runs `body` once, now, and hands its outcome to every subscriber.
    template <class Body>
        requires std::is_invocable_r_v<vx::Result<O, F>, Body&>
    static Single result(Body&& body) {
        return Single(combine::Future<O, F>([&body](typename combine::Future<O, F>::Promise promise) {
            fulfil(promise, vx::Result<O, F>(body()));
        }));
    }
    // Never sends and never completes.
    static Single never() {
        return Single(combine::Future<O, F>([](typename combine::Future<O, F>::Promise) {}));
    }

    void subscribe(combine::SubscriberPtr<O, F> subscriber) const {
        upstream_.subscribe(std::make_shared<SingleSubscriber>(std::move(subscriber)));
    }
    const combine::AnyPublisher<O, F>& upstream() const { return upstream_; }

private:
    // Passes the first value only, a failure, or a bare finish when the
    // upstream broke its promise and finished empty; nothing after a completion.
    class SingleSubscriber final : public combine::Subscriber<O, F> {
    public:
        explicit SingleSubscriber(combine::SubscriberPtr<O, F> downstream) : downstream_(std::move(downstream)) {}

        void receive(combine::SubscriptionPtr subscription) override { downstream_->receive(std::move(subscription)); }
        combine::Demand receive(O value) override {
            if (completed_.load(std::memory_order_acquire)) return combine::Demand::none();
            if (!receivedValue_.exchange(true, std::memory_order_acq_rel)) (void)downstream_->receive(std::move(value));
            return combine::Demand::none();
        }
        void receive(combine::Completion<F> completion) override {
            if (completed_.exchange(true, std::memory_order_acq_rel)) return;
            downstream_->receive(std::move(completion));
        }

    private:
        std::atomic<bool> receivedValue_{false};
        std::atomic<bool> completed_{false};
        const combine::SubscriberPtr<O, F> downstream_;
    };

    combine::AnyPublisher<O, F> upstream_;
};

template <class P>
    requires IsSinglePublisher<P>
Single(P) -> Single<combine::OutputOf<P>, combine::FailureOf<P>>;

} // namespace vx::Publishers

namespace vx {

template <class O, class F>
struct SinglePublisherMarker<Publishers::Single<O, F>> : std::true_type {};
template <class O, class F>
struct MaybePublisherMarker<Publishers::Single<O, F>> : std::true_type {};
template <class U>
struct SinglePublisherMarker<Publishers::UnsafeSingle<U>> : std::true_type {};

// `publisher | asSingle()`: only for publishers marked single-value.
inline auto asSingle() {
    return combine::pipe([]<IsSinglePublisher P>(P publisher) {
        return Publishers::Single<combine::OutputOf<P>, combine::FailureOf<P>>(std::move(publisher));
    });
}

// `publisher | unsafeAsSingle()`: any publisher, on the caller's word.
inline auto unsafeAsSingle() {
    return combine::pipe([]<combine::Publisher P>(P publisher) { return Publishers::UnsafeSingle<P>(std::move(publisher)); });
}

// `publisher | firstAsSingle()`: the first value only, with the Single's checks.
inline auto firstAsSingle() {
    return combine::pipe([]<combine::Publisher P>(P publisher) {
        auto first = std::move(publisher) | combine::prefix(1);
        return Publishers::Single<combine::OutputOf<P>, combine::FailureOf<P>>(
            Publishers::UnsafeSingle<decltype(first)>(std::move(first)));
    });
}

} // namespace vx
