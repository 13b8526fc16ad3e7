#pragma once

#include <functional>
#include <type_traits>
#include <utility>

#include "combine/AnyPublisher.hpp"
#include "combine/Completion.hpp"
#include "combine/Subscription.hpp"
#include "combine/SubscribeSubject.hpp"

namespace vx {

// A subject whose concrete type is hidden behind its Output and Failure:
// whoever holds it can send values, a completion or a subscription into the
// wrapped subject and subscribe to it. Each function keeps the wrapped subject
// alive. It adds no lock and no thread hop.
template <class O, class F = combine::Never>
class AnySubject {
public:
    using Output = O;
    using Failure = F;

    template <combine::Subject S>
        requires(!std::is_same_v<std::decay_t<S>, AnySubject> && std::is_same_v<combine::OutputOf<S>, O> &&
                 std::is_same_v<combine::FailureOf<S>, F>)
    explicit AnySubject(S subject)
        : _baseAsAnyPublisher(subject), _sendImpl([subject](O value) { subject.send(std::move(value)); }),
          _sendCompletionImpl([subject](combine::Completion<F> completion) { subject.send(std::move(completion)); }),
          _sendSubscriptionImpl([subject](combine::SubscriptionPtr subscription) {
              if constexpr (requires { subject.send(subscription); }) subject.send(std::move(subscription));
              else subscription->request(combine::Demand::unlimited()); // what a subject does with one
          }) {}

    virtual ~AnySubject() = default;

    void send(O value) const { _sendImpl(std::move(value)); }
    void send(combine::Completion<F> completion) const { _sendCompletionImpl(std::move(completion)); }
    void sendFinished() const { send(combine::Completion<F>::finished()); }
    void send(combine::SubscriptionPtr subscription) const { _sendSubscriptionImpl(std::move(subscription)); }

    void subscribe(combine::SubscriberPtr<O, F> subscriber) const { _baseAsAnyPublisher.subscribe(std::move(subscriber)); }

private:
    combine::AnyPublisher<O, F> _baseAsAnyPublisher;
    std::function<void(O)> _sendImpl;
    std::function<void(combine::Completion<F>)> _sendCompletionImpl;
    std::function<void(combine::SubscriptionPtr)> _sendSubscriptionImpl;
};

template <combine::Subject S>
AnySubject<combine::OutputOf<S>, combine::FailureOf<S>> eraseToAnySubject(S subject) {
    return AnySubject<combine::OutputOf<S>, combine::FailureOf<S>>(std::move(subject));
}

} // namespace vx
