#pragma once

#include <memory>

#include "combine/AnyCancellable.hpp"
#include "combine/Publisher.hpp"
#include "combine/detail/SubjectCore.hpp"

namespace vx::combine {

template <class S>
concept Subject = Publisher<S> && requires(const S& s, typename S::Output v, Completion<typename S::Failure> c) {
    s.send(std::move(v));
    s.send(c);
};

// Subscribes `subject` to `upstream`: everything upstream sends is sent into
// the subject. The handle holds the subject; cancelling it ends the upstream
// subscription.
template <Publisher P, Subject S>
    requires std::is_same_v<OutputOf<P>, OutputOf<S>> && std::is_same_v<FailureOf<P>, FailureOf<S>>
AnyCancellable subscribeSubject(const P& upstream, S subject) {
    auto forward = [subject](auto event) { subject.send(std::move(event)); };
    using Sub = detail::SubjectSubscriber<OutputOf<P>, FailureOf<P>, decltype(forward)>;
    auto subscriber = std::make_shared<Sub>(std::move(forward));
    upstream.subscribe(subscriber);
    return AnyCancellable(subscriber);
}

template <Subject S>
auto subscribe(S subject) {
    return pipe([subject](auto upstream) { return subscribeSubject(upstream, subject); });
}

} // namespace vx::combine
