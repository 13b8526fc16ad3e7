#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "combine/AnyCancellable.hpp"
#include "combine/Publisher.hpp"
#include "combine/detail/Outlet.hpp"

namespace vx::combine {

// The sending side handed to a Create setup: sends values and a completion to
// its one subscriber. It holds the subscription weakly, so capturing it in a
// timer or thread makes no cycle; after cancel or completion sends do nothing.
template <class O, class F>
class CreateSubscriber {
public:
    void send(O value) const {
        if (auto o = outlet_.lock()) o->offer(std::move(value));
    }
    void send(Completion<F> completion) const {
        if (auto o = outlet_.lock()) o->finish(std::move(completion));
    }
    void sendFinished() const { send(Completion<F>::finished()); }
    void operator()(O value) const { send(std::move(value)); }

    explicit CreateSubscriber(std::weak_ptr<detail::Outlet<O, F>> outlet) : outlet_(std::move(outlet)) {}

private:
    std::weak_ptr<detail::Outlet<O, F>> outlet_;
};

// A publisher built from a subscriber callback: for every subscriber, `setup`
// runs with a new CreateSubscriber and returns the subscription's cancel
// action (a function, or an AnyCancellable that is cancelled). The action runs once, when the subscription is cancelled or after
// its completion was delivered. Values sent beyond the subscriber's demand
// are kept until it asks for them.
template <class O, class F, class Setup>
struct CreatePublisher {
    using Output = O;
    using Failure = F;

    Setup setup;

    void subscribe(SubscriberPtr<O, F> subscriber) const {
        auto outlet = detail::makeOutlet<O, F>(std::move(subscriber), detail::Outlet<O, F>::kUnbounded);
        outlet->start();
        auto made = setup(CreateSubscriber<O, F>(outlet));
        if constexpr (std::is_same_v<decltype(made), AnyCancellable>) {
            outlet->setOnEnd([handle = std::move(made)] { handle.cancel(); });
        } else {
            outlet->setOnEnd(std::function<void()>(std::move(made)));
        }
    }
};

// create<Output, Failure>([](CreateSubscriber<Output, Failure> s) { ...; return [] { /* cancel */ }; })
template <class O, class F = Never, class Setup>
    requires std::is_invocable_v<const Setup&, CreateSubscriber<O, F>>
CreatePublisher<O, F, std::decay_t<Setup>> create(Setup&& setup) {
    return {std::forward<Setup>(setup)};
}

} // namespace vx::combine
