/*
 * Hides a publisher's concrete type behind AnyPublisher<O, F>: the constructor moves the publisher
 * into a heap Box, and subscribe forwards each subscriber through the virtual BoxBase to it.
 */
#pragma once

#include <memory>
#include <utility>

#include "combine/Publisher.hpp"

namespace vx::combine {

// A publisher of Output/Failure whose concrete type is hidden; copies share
// the wrapped publisher.
template <class O, class F>
class AnyPublisher {
public:
    using Output = O;
    using Failure = F;

    // The first requirement leaves copies and moves of an AnyPublisher to the implicit
    // constructors instead of boxing it again; the other two admit only publishers with exactly
    // these Output and Failure types.
    template <Publisher P>
        requires(!std::is_same_v<std::decay_t<P>, AnyPublisher> && std::is_same_v<OutputOf<P>, O> &&
                 std::is_same_v<FailureOf<P>, F>)
    AnyPublisher(P publisher) : box_(std::make_shared<Box<P>>(std::move(publisher))) {}

    void subscribe(SubscriberPtr<O, F> subscriber) const { box_->subscribe(std::move(subscriber)); }

private:
    struct BoxBase {
        virtual ~BoxBase() = default;
        virtual void subscribe(SubscriberPtr<O, F> subscriber) const = 0;
    };
    template <class P>
    struct Box final : BoxBase {
        explicit Box(P p) : publisher(std::move(p)) {}
        void subscribe(SubscriberPtr<O, F> subscriber) const override { publisher.subscribe(std::move(subscriber)); }
        P publisher;
    };
    // Held as pointer-to-const, so the wrapped publisher's subscribe must be callable on a const
    // object.
    std::shared_ptr<const BoxBase> box_;
};

template <Publisher P>
AnyPublisher<OutputOf<P>, FailureOf<P>> eraseToAnyPublisher(P publisher) {
    return AnyPublisher<OutputOf<P>, FailureOf<P>>(std::move(publisher));
}

// `publisher | eraseToAnyPublisher()`.
inline auto eraseToAnyPublisher() {
    return pipe([](auto publisher) { return eraseToAnyPublisher(std::move(publisher)); });
}

} // namespace vx::combine
