#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include "Util/Combine/Dep+Scheduler.hpp"
#include "Util/Combine/PublisherMemberLookup.hpp"
#include "combine/AnyPublisher.hpp"
#include "combine/Empty.hpp"
#include "combine/Just.hpp"
#include "combine/LockProtected.hpp"
#include "combine/Share.hpp"

namespace vx::Publishers {

// Events: never fails, delivers on the main scheduler and shares one
// subscription of its source, replaying nothing: a subscriber sees only what
// is sent while it is subscribed. Copies share everything.
template <class O>
class Signal : public PublisherMemberLookup<Signal<O>> {
public:
    using Output = O;
    using Failure = combine::Never;

    template <combine::Publisher P>
        requires(!std::is_same_v<std::decay_t<P>, Signal> && std::is_same_v<combine::OutputOf<P>, O> &&
                 std::is_same_v<combine::FailureOf<P>, combine::Never>)
    explicit Signal(P source)
        : upstream_(combine::lockProtectedBox([&] {
              return combine::AnyPublisher<O, combine::Never>(std::move(source) | receiveOnMainScheduler() |
                                                              combine::share());
          })) {}

    static Signal just(O value) { return Signal(combine::Just<O>{std::move(value)}); }
    static Signal empty() { return Signal(combine::Empty<O, combine::Never>{}); }

    void subscribe(combine::SubscriberPtr<O, combine::Never> subscriber) const {
        upstream_->read([&](const combine::AnyPublisher<O, combine::Never>& shared) { shared.subscribe(std::move(subscriber)); });
    }

private:
    std::shared_ptr<combine::LockProtected<combine::AnyPublisher<O, combine::Never>>> upstream_;
};

} // namespace vx::Publishers

namespace vx {
template <class O>
using Signal = Publishers::Signal<O>;
} // namespace vx
