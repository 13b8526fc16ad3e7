#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "combine/Publisher.hpp"
#include "combine/detail/Outlet.hpp"

namespace vx::combine {

// Runs its body once, at creation, with a promise (which keeps the result
// alive, so a body may finish on another thread after the Future is gone); the first result given to
// the promise is kept and handed to every subscriber, earlier or later (a
// value is followed by `finished`). Copies share one result.
template <class O, class F = Never>
class Future {
public:
    using Output = O;
    using Failure = F;

    // The promise: call with a value or with a failure completion.
    class Promise {
    public:
        void operator()(O value) const {
            state_->resolve(std::vector<O>{std::move(value)}, Completion<F>::finished());
        }
        void operator()(Completion<F> failure) const {
            state_->resolve(std::vector<O>{}, std::move(failure));
        }

    private:
        friend class Future;
        struct State;
        explicit Promise(std::shared_ptr<State> s) : state_(std::move(s)) {}
        std::shared_ptr<State> state_;
    };

    template <class Body>
        requires std::is_invocable_v<Body, Promise>
    explicit Future(Body&& body) : state_(std::make_shared<State>()) {
        std::forward<Body>(body)(Promise(state_));
    }

    void subscribe(SubscriberPtr<O, F> subscriber) const {
        auto outlet = detail::makeOutlet<O, F>(std::move(subscriber), 1);
        // A subscription that ends before the result leaves the waiting list at once.
        outlet->setOnEnd([state = std::weak_ptr<State>(state_), ended = outlet.get()] {
            if (auto s = state.lock()) s->forget(ended);
        });
        {
            std::lock_guard lock(state_->mutex);
            if (state_->completion) outlet->preload(state_->values, state_->completion);
            else state_->waiting.push_back(outlet);
        }
        outlet->start();
    }

private:
    using State = typename Promise::State;
    std::shared_ptr<State> state_;
};

template <class O, class F>
struct Future<O, F>::Promise::State {
    std::mutex mutex;
    std::vector<O> values;
    std::optional<Completion<F>> completion;
    std::vector<detail::OutletPtr<O, F>> waiting;

    void forget(const detail::Outlet<O, F>* ended) {
        std::lock_guard lock(mutex);
        std::erase_if(waiting, [ended](const auto& outlet) { return outlet.get() == ended; });
    }

    void resolve(std::vector<O> vs, Completion<F> c) {
        std::vector<detail::OutletPtr<O, F>> outlets;
        {
            std::lock_guard lock(mutex);
            if (completion) return;
            values = std::move(vs);
            completion = c;
            outlets.swap(waiting);
        }
        for (auto& outlet : outlets) {
            for (auto& v : values) outlet->offer(v);
            outlet->finish(*completion);
        }
    }
};

} // namespace vx::combine
