#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include "combine/Subscriber.hpp"

namespace vx::combine {

// A publisher is a value type naming its Output and Failure that attaches
// subscribers with subscribe(). Copies describe the same stream; subjects and
// shared publishers are handles to shared state.
template <class P>
concept Publisher = requires(const P& p, SubscriberPtr<typename P::Output, typename P::Failure> s) {
    typename P::Output;
    typename P::Failure;
    p.subscribe(s);
};

template <Publisher P>
using OutputOf = typename P::Output;
template <Publisher P>
using FailureOf = typename P::Failure;

// One step of a pipeline: `publisher | step` calls `step.apply(publisher)`.
// Every operator, sink and adaptor of this layer is written this way, and new
// ones (schedulers, single-value streams) are added the same way:
//
//   inline auto myOperator(Arg a) {
//       return pipe([a](auto upstream) { return Publishers::MyOperator<decltype(upstream)>{upstream, a}; });
//   }
template <class F>
struct Pipe {
    F apply;
};

template <class F>
Pipe<std::decay_t<F>> pipe(F&& f) {
    return {std::forward<F>(f)};
}

template <class P, class F>
    requires Publisher<std::remove_cvref_t<P>> && std::is_invocable_v<const F&, std::decay_t<P>>
decltype(auto) operator|(P&& publisher, const Pipe<F>& step) {
    return step.apply(std::decay_t<P>(std::forward<P>(publisher)));
}

} // namespace vx::combine
