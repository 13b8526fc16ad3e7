#pragma once

#include <functional>
#include <type_traits>
#include <utility>

#include "Util/Combine/SingleMarkers.hpp"
#include "Util/Extensions/Ext+Result.hpp"
#include "combine/AnyCancellable.hpp"
#include "combine/AnyPublisher.hpp"
#include "combine/Create.hpp"
#include "combine/Empty.hpp"
#include "combine/Fail.hpp"
#include "combine/FlatMap.hpp"
#include "combine/Publisher.hpp"
#include "combine/Sink.hpp"

namespace vx::Publishers {

// A stream that only completes: finished or failed, never a value.
template <class F>
class Completable {
public:
    using Output = combine::Never;
    using Failure = F;

    // The sending side handed to create(): passes one completion on.
    class Subscriber {
    public:
        explicit Subscriber(combine::CreateSubscriber<combine::Never, F> subscriber)
            : subscriber_(std::move(subscriber)) {}

        void send(combine::Completion<F> completion) const { subscriber_.send(std::move(completion)); }
        // A success finishes (its value is dropped); a failure fails.
        template <ResultType R>
            requires std::is_same_v<typename ResultTraits<R>::Failure, F>
        void send(const R& result) const {
            if (const auto* failure = ResultTraits<R>::failureValue(result))
                send(combine::Completion<F>::failure(*failure));
            else send(combine::Completion<F>::finished());
        }

    private:
        combine::CreateSubscriber<combine::Never, F> subscriber_;
    };

    template <class P>
        requires(!std::is_same_v<std::remove_cvref_t<P>, Completable> && combine::Publisher<std::remove_cvref_t<P>> &&
                 std::is_same_v<combine::OutputOf<std::remove_cvref_t<P>>, combine::Never> &&
                 std::is_same_v<combine::FailureOf<std::remove_cvref_t<P>>, F>)
    explicit Completable(P&& publisher) : upstream_(std::forward<P>(publisher)) {}

    // For every subscription `factory` runs with a new Subscriber; cancelling the
    // subscription cancels the handle it returned.
    template <class Factory>
        requires std::is_invocable_r_v<combine::AnyCancellable, const Factory&, Subscriber>
    static Completable create(Factory factory) {
        return Completable(combine::create<combine::Never, F>(
            [factory = std::move(factory)](combine::CreateSubscriber<combine::Never, F> subscriber) {
                combine::AnyCancellable handle = factory(Subscriber(std::move(subscriber)));
                return std::function<void()>([handle] { handle.cancel(); });
            }));
    }
    static Completable complete() { return Completable(combine::Empty<combine::Never, F>{true}); }
    static Completable never() { return Completable(combine::Empty<combine::Never, F>{false}); }
    static Completable error(F failure) { return Completable(combine::Fail<combine::Never, F>{std::move(failure)}); }

    void subscribe(combine::SubscriberPtr<combine::Never, F> subscriber) const {
        upstream_.subscribe(std::move(subscriber));
    }
    const combine::AnyPublisher<combine::Never, F>& upstream() const { return upstream_; }

private:
    combine::AnyPublisher<combine::Never, F> upstream_;
};

template <class P>
    requires std::is_same_v<combine::OutputOf<P>, combine::Never>
Completable(P) -> Completable<combine::FailureOf<P>>;

} // namespace vx::Publishers

namespace vx {

template <class F>
struct MaybePublisherMarker<Publishers::Completable<F>> : std::true_type {};

// `publisher | asCompletable()`: its values are dropped; it finishes when the
// publisher finishes and fails when it fails.
inline auto asCompletable() {
    return combine::pipe([]<combine::Publisher P>(P publisher) {
        using F = combine::FailureOf<P>;
        if constexpr (std::is_same_v<combine::OutputOf<P>, combine::Never>) {
            return Publishers::Completable<F>(std::move(publisher));
        } else {
            return Publishers::Completable<F>(
                std::move(publisher) |
                combine::flatMap([](const combine::OutputOf<P>&) { return combine::Empty<combine::Never, F>{true}; }));
        }
    });
}

// `publisher | sinkCompletion(onCompletion)` for publishers without values:
// subscribes with a completion handler only and returns the handle.
template <class OnCompletion>
auto sinkCompletion(OnCompletion onCompletion) {
    return combine::pipe(
        [c = std::move(onCompletion)]<combine::Publisher P>
            requires std::is_same_v<combine::OutputOf<P>, combine::Never>
        (P publisher) { return combine::sinkTo(publisher, c, [](combine::Never) {}); });
}

} // namespace vx
