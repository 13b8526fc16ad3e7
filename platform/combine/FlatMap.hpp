#pragma once

#include <atomic>
#include <memory>
#include <utility>

#include "combine/Publisher.hpp"
#include "combine/detail/FanIn.hpp"

namespace vx::combine {
namespace Publishers {

// Subscribes to the publisher `transform(value)` makes for each value, with
// no limit on how many run at once, and passes on all their values. Finishes
// when upstream and every inner publisher finished; fails at the first failure.
template <class Upstream, class F>
struct FlatMap {
    using Inner = std::decay_t<std::invoke_result_t<const F&, OutputOf<Upstream>>>;
    using Output = OutputOf<Inner>;
    using Failure = FailureOf<Upstream>;
    static_assert(std::is_same_v<FailureOf<Inner>, Failure>, "flatMap's publishers must fail like upstream");

    Upstream upstream;
    F transform;

    void subscribe(SubscriberPtr<Output, Failure> subscriber) const {
        auto core = std::make_shared<Core>(transform);
        core->start(std::move(subscriber));
        upstream.subscribe(std::make_shared<Source>(core));
    }

private:
    class Core final : public detail::FanIn<Output, Failure> {
    public:
        explicit Core(F f) : f_(std::move(f)) {}
        void addInner(OutputOf<Upstream> value) {
            auto self = std::static_pointer_cast<Core>(this->shared_from_this());
            auto forward = [](auto& owner, Output v) { owner.offer(std::move(v)); };
            detail::subscribeMember<Output>(self, f_(std::move(value)), forward);
        }

    private:
        F f_;
    };

    // The upstream side: one FanIn member whose values start inner publishers.
    class Source final : public Subscriber<OutputOf<Upstream>, Failure> {
    public:
        explicit Source(std::shared_ptr<Core> core) : core_(std::move(core)), id_(core_->reserve()) {}
        void receive(SubscriptionPtr s) override { core_->attach(id_, std::move(s)); }
        Demand receive(OutputOf<Upstream> value) override {
            if (!done_.load(std::memory_order_acquire)) core_->addInner(std::move(value));
            return Demand::none();
        }
        void receive(Completion<Failure> c) override {
            if (done_.exchange(true)) return;
            if (c.isFailure()) {
                core_->memberFinished(id_, c);
                return;
            }
            core_->sourceFinished();
            core_->memberFinished(id_, c);
        }

    private:
        std::shared_ptr<Core> core_;
        std::size_t id_;
        std::atomic<bool> done_{false};
    };
};

} // namespace Publishers

template <class F>
auto flatMap(F transform) {
    return pipe([f = std::move(transform)](auto upstream) {
        return Publishers::FlatMap<decltype(upstream), F>{std::move(upstream), f};
    });
}

} // namespace vx::combine
