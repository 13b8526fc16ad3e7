/*
 * Tracks where a hand-written subscriber stands as a variant of three alternatives: the held
 * subscription, Awaiting or Terminal. Both the default constructor and awaiting() give the
 * awaiting state. The static makers are the only way to reach the other two states. subscription()
 * reaches the held value only while subscribed. Two statuses are equal when they hold the same
 * alternative and, if subscribed, equal subscriptions.
 */
#pragma once

#include <utility>
#include <variant>

namespace vx {

// Where a hand-written subscriber stands: waiting for its subscription,
// subscribed (holding it), or terminal (nothing more is expected).
template <class S>
class SubscriptionStatus {
public:
    SubscriptionStatus() = default; // awaiting

    static SubscriptionStatus subscribed(S subscription) {
        return SubscriptionStatus(std::in_place_index<0>, std::move(subscription));
    }
    static SubscriptionStatus awaiting() { return SubscriptionStatus(std::in_place_index<1>); }
    static SubscriptionStatus terminal() { return SubscriptionStatus(std::in_place_index<2>); }

    bool isSubscribed() const { return state_.index() == 0; }
    bool isAwaiting() const { return state_.index() == 1; }
    bool isTerminal() const { return state_.index() == 2; }
    // Null unless subscribed.
    const S* subscription() const { return std::get_if<0>(&state_); }
    S* subscription() { return std::get_if<0>(&state_); }

    friend bool operator==(const SubscriptionStatus&, const SubscriptionStatus&) = default;

private:
    struct Awaiting {
        friend bool operator==(Awaiting, Awaiting) { return true; }
    };
    struct Terminal {
        friend bool operator==(Terminal, Terminal) { return true; }
    };
    template <std::size_t I, class... A>
    explicit SubscriptionStatus(std::in_place_index_t<I> i, A&&... a) : state_(i, std::forward<A>(a)...) {}
    // Index order carries meaning: 0 is the subscription, 1 awaiting and 2 terminal, matching both
    // the is… checks and the makers.
    std::variant<S, Awaiting, Terminal> state_{std::in_place_index<1>};
};

} // namespace vx
