#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <utility>

#include "combine/Publisher.hpp"
#include "combine/detail/FanIn.hpp"

namespace vx::combine {
namespace Publishers {

// Once every publisher has sent a value, sends a tuple of the latest value of
// each whenever any of them sends. Finishes when all finished; fails at the
// first failure.
template <class... Ps>
struct CombineLatest {
    static_assert(sizeof...(Ps) >= 2);
    using Failure = FailureOf<std::tuple_element_t<0, std::tuple<Ps...>>>;
    static_assert((std::is_same_v<FailureOf<Ps>, Failure> && ...), "combineLatest needs publishers of one failure type");
    using Output = std::tuple<OutputOf<Ps>...>;

    std::tuple<Ps...> upstreams;

    void subscribe(SubscriberPtr<Output, Failure> subscriber) const {
        auto core = std::make_shared<Core>();
        core->start(std::move(subscriber));
        subscribeAll(core, std::index_sequence_for<Ps...>{});
        core->sourceFinished();
    }

private:
    class Core final : public detail::FanIn<Output, Failure> {
    public:
        template <std::size_t I>
        void update(std::tuple_element_t<I, Output> value) {
            std::unique_lock lock(this->mutex_);
            std::get<I>(latest_) = std::move(value);
            if (!std::apply([](auto&... o) { return (o.has_value() && ...); }, latest_)) return;
            // Offered under the lock that orders the updates, so tuples keep their
            // order; the outlet delivers after releasing it.
            this->offerLocked(std::apply([](auto&... o) { return Output(*o...); }, latest_), lock);
        }

    private:
        std::tuple<std::optional<OutputOf<Ps>>...> latest_;
    };

    template <std::size_t... I>
    void subscribeAll(const std::shared_ptr<Core>& core, std::index_sequence<I...>) const {
        (detail::subscribeMember<OutputOf<Ps>>(
             core, std::get<I>(upstreams),
             [](Core& owner, OutputOf<Ps> v) { owner.template update<I>(std::move(v)); }),
         ...);
    }
};

} // namespace Publishers

// `a | combineLatest(b)` or `a | combineLatest(b, c)`: tuples of the latest values.
template <Publisher... Others>
auto combineLatest(Others... others) {
    return pipe([os = std::make_tuple(std::move(others)...)](auto first) {
        return std::apply(
            [&](const auto&... o) {
                return Publishers::CombineLatest<decltype(first), Others...>{std::make_tuple(first, o...)};
            },
            os);
    });
}

} // namespace vx::combine
