#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include "Util/Combine/Dep+Scheduler.hpp"
#include "Util/Combine/PublisherMemberLookup.hpp"
#include "Util/Combine/SharedValue.hpp"
#include "combine/AnyPublisher.hpp"
#include "combine/Empty.hpp"
#include "combine/Just.hpp"
#include "combine/LockProtected.hpp"
#include "combine/Share.hpp"

namespace vx {

// State for consumers that need it at once: never fails, delivers on the main
// scheduler, and shares one subscription of its source among all subscribers,
// replaying the latest value to each new one. The source is subscribed when the
// first subscriber arrives. Copies share everything.
//
// Live values and the completion arrive on the main thread (sent there: before
// the send returns). The latest value replayed to a late subscriber is handed
// over on the thread that asks for it, so subscribe on the main thread.
// The main scheduler is read from the container when the Driver is made.
template <class O>
class Driver : public PublisherMemberLookup<Driver<O>> {
public:
    using Output = O;
    using Failure = combine::Never;

    template <combine::Publisher P>
        requires(!std::is_same_v<std::decay_t<P>, Driver> && std::is_same_v<combine::OutputOf<P>, O> &&
                 std::is_same_v<combine::FailureOf<P>, combine::Never>)
    explicit Driver(P source)
        : upstream_(combine::lockProtectedBox([&] {
              return combine::AnyPublisher<O, combine::Never>(std::move(source) | receiveOnMainScheduler() |
                                                              combine::shareReplay(1));
          })) {}

    // Over the shared value's publisher.
    explicit Driver(const SharedValue<O>& shared) : Driver(shared.publisher()) {}

    static Driver just(O value) { return Driver(combine::Just<O>{std::move(value)}); }
    static Driver empty() { return Driver(combine::Empty<O, combine::Never>{}); }

    void subscribe(combine::SubscriberPtr<O, combine::Never> subscriber) const {
        upstream_->read([&](const combine::AnyPublisher<O, combine::Never>& shared) { shared.subscribe(std::move(subscriber)); });
    }

private:
    std::shared_ptr<combine::LockProtected<combine::AnyPublisher<O, combine::Never>>> upstream_;
};

} // namespace vx
