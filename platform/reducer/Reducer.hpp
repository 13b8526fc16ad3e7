#pragma once

#include <concepts>
#include <optional>
#include <type_traits>
#include <utility>

#include "combine/AnyPublisher.hpp"
#include "combine/Empty.hpp"
#include "combine/Merge.hpp"
#include "combine/Never.hpp"
#include "combine/Publisher.hpp"

// The smallest part of a state-management framework: a reducer changes a state in place for an
// action and returns an effect, work that runs once whoever drives the reducer (a store, a test)
// subscribes to it, and that may send further actions.
namespace vx::reducer {

template <class Action>
class Effect {
public:
    using Output = Action;
    using Failure = combine::Never;

    // Does nothing and finishes at once.
    static Effect none() { return Effect(); }

    // Runs the publisher; its values are the actions it sends.
    template <combine::Publisher P>
        requires std::same_as<combine::OutputOf<P>, Action> && std::same_as<combine::FailureOf<P>, combine::Never>
    static Effect publisher(P publisher) {
        return Effect(combine::AnyPublisher<Action, combine::Never>(std::move(publisher)));
    }

    // Runs both at once; finishes when both have.
    Effect merge(Effect other) const {
        if (!upstream_) return other;
        if (!other.upstream_) return *this;
        return Effect(combine::AnyPublisher<Action, combine::Never>(
            combine::Publishers::Merge<combine::AnyPublisher<Action, combine::Never>,
                                       combine::AnyPublisher<Action, combine::Never>>{*upstream_, *other.upstream_}));
    }

    bool isNone() const noexcept { return !upstream_.has_value(); }

    void subscribe(combine::SubscriberPtr<Action, combine::Never> subscriber) const {
        if (upstream_) {
            upstream_->subscribe(std::move(subscriber));
        } else {
            combine::Empty<Action, combine::Never>{}.subscribe(std::move(subscriber));
        }
    }

private:
    Effect() = default;
    explicit Effect(combine::AnyPublisher<Action, combine::Never> upstream) : upstream_(std::move(upstream)) {}

    std::optional<combine::AnyPublisher<Action, combine::Never>> upstream_;
};

// A reducer: `State` and `Action` types and `reduce(State&, const Action&) const` returning the
// effect of that change.
template <class R>
concept Reducer = requires(const R& reducer, typename R::State& state, const typename R::Action& action) {
    { reducer.reduce(state, action) } -> std::same_as<Effect<typename R::Action>>;
};

}  // namespace vx::reducer
