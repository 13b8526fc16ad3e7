#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <ranges>
#include <utility>
#include <variant>
#include <vector>

#include "Util/Combine/SingleMarkers.hpp"
#include "Util/Extensions/UnfairLock.hpp"
#include "combine/AnyCancellable.hpp"
#include "combine/Publisher.hpp"
#include "combine/Sink.hpp"

namespace vx::Publishers {

// Zips any number of publishers of one type: the n-th array holds the n-th
// value of every publisher, in collection order. Finishes once every
// publisher has finished; fails with the first failure. Demand is not
// tracked: every complete array is delivered.
template <std::ranges::forward_range Collection>
struct ZipCollection {
    using Element = std::ranges::range_value_t<Collection>;
    using Input = combine::OutputOf<Element>;
    using Output = std::vector<Input>;
    using Failure = combine::FailureOf<Element>;

    Collection publishers;

    // The subscriber holds its subscription before any publisher is
    // subscribed; what they send at once still arrives during this call.
    void subscribe(combine::SubscriberPtr<Output, Failure> subscriber) const {
        auto subscription = std::make_shared<Subscription>(subscriber, std::ranges::distance(publishers));
        subscriber->receive(subscription);
        subscription->start(publishers);
    }

private:
    class Subscription final : public combine::Subscription {
    public:
        Subscription(combine::SubscriberPtr<Output, Failure> downstream, std::int64_t count)
            : state_(std::make_shared<State>(std::move(downstream), count)) {}

        void start(const Collection& publishers) {
            if (state_->count == 0) {
                // Every one of no publishers has finished.
                state_->complete(combine::Completion<Failure>::finished());
                return;
            }
            std::size_t i = 0;
            for (const auto& publisher : publishers) {
                auto sink = std::make_shared<combine::Subscribers::Sink<Input, Failure>>(
                    [state = state_](combine::Completion<Failure> c) { state->complete(std::move(c)); },
                    [state = state_, i](Input v) { state->receive(i, std::move(v)); });
                combine::AnyCancellable handle(sink);
                {
                    std::lock_guard lock(mutex_);
                    if (cancelled_) return;
                    subscribers_.push_back(handle);
                }
                publisher.subscribe(sink);
                ++i;
            }
        }

        // Letting go of the subscription ends every sink, in collection order.
        ~Subscription() override {
            for (auto& s : subscribers_) s.cancel();
        }

        void request(combine::Demand) override {}

        // Cancels every sink, in collection order.
        void cancel() override {
            std::vector<combine::AnyCancellable> sinks;
            {
                std::lock_guard lock(mutex_);
                cancelled_ = true;
                sinks = subscribers_;
            }
            state_->cancelled.store(true, std::memory_order_release);
            for (auto& s : sinks) s.cancel();
        }

    private:
        // Shared with the sinks' handlers; it never holds the subscription, so
        // letting go of the subscription cancels the sinks.
        struct State : std::enable_shared_from_this<State> {
            State(combine::SubscriberPtr<Output, Failure> d, std::int64_t n)
                : count(n), downstream(std::move(d)), buffers(static_cast<std::size_t>(n)) {}

            void receive(std::size_t i, Input value) {
                {
                    std::lock_guard guard(lock);
                    if (completed) return;
                    auto& buffer = buffers[i];
                    if (buffer.empty()) ++nonEmpty;
                    buffer.push_back(std::move(value));
                    if (nonEmpty < count) return;
                    Output array;
                    array.reserve(buffers.size());
                    for (auto& b : buffers) {
                        array.push_back(std::move(b.front()));
                        b.pop_front();
                        if (b.empty()) --nonEmpty;
                    }
                    pending.emplace_back(std::move(array));
                }
                drain();
            }

            void complete(combine::Completion<Failure> completion) {
                {
                    std::lock_guard guard(lock);
                    if (completed) return;
                    if (completion.isFinished()) {
                        if (++finished < count) return;
                    } else {
                        // The others stay subscribed until the subscription goes; what they send is dropped.
                        for (auto& b : buffers) b.clear();
                        nonEmpty = 0;
                    }
                    completed = true;
                    pending.emplace_back(std::move(completion));
                }
                drain();
            }

            // One thread at a time hands the queue over, in order and outside
            // the lock; one that sends from inside a delivery finds its array
            // queued behind the current one.
            void drain() {
                {
                    std::lock_guard guard(lock);
                    if (delivering) return;
                    delivering = true;
                }
                // A delivery may end the subscription and with it the sinks
                // that hold this state: keep it until the queue is handed over.
                const auto self = this->shared_from_this();
                for (;;) {
                    std::variant<Output, combine::Completion<Failure>> next = combine::Completion<Failure>::finished();
                    {
                        std::lock_guard guard(lock);
                        if (pending.empty()) {
                            delivering = false;
                            return;
                        }
                        next = std::move(pending.front());
                        pending.pop_front();
                    }
                    if (cancelled.load(std::memory_order_acquire)) continue;
                    if (auto* array = std::get_if<Output>(&next)) downstream->receive(std::move(*array));
                    else downstream->receive(std::move(std::get<1>(next)));
                }
            }

            const std::int64_t count;
            const combine::SubscriberPtr<Output, Failure> downstream;
            std::atomic<bool> cancelled{false};
            UnfairLock lock;
            std::vector<std::deque<Input>> buffers;
            std::int64_t nonEmpty = 0; // buffers holding at least one value
            std::int64_t finished = 0;
            bool completed = false;
            std::deque<std::variant<Output, combine::Completion<Failure>>> pending;
            bool delivering = false;
        };

        const std::shared_ptr<State> state_;
        std::mutex mutex_;
        std::vector<combine::AnyCancellable> subscribers_;
        bool cancelled_ = false;
    };
};

} // namespace vx::Publishers

namespace vx {

template <class C>
struct SinglePublisherMarker<Publishers::ZipCollection<C>> : SinglePublisherMarker<std::ranges::range_value_t<C>> {};

// `zip(publishers)`: arrays of the n-th values of every publisher of the collection.
template <std::ranges::forward_range Collection>
    requires combine::Publisher<std::ranges::range_value_t<Collection>>
Publishers::ZipCollection<Collection> zip(Collection publishers) {
    return {std::move(publishers)};
}

} // namespace vx
