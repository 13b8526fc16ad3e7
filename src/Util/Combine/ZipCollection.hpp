#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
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
                // The completion closure owns the state; the sink releases the value closure no later than
                // it, so a plain pointer serves there, small enough to live inside the closure itself.
                auto sink = std::make_shared<combine::Subscribers::Sink<Input, Failure>>(
                    [state = state_](combine::Completion<Failure> c) { state->complete(std::move(c)); },
                    [state = state_.get(), i](Input v) { state->receive(i, std::move(v)); });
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
                std::optional<Event> now;
                {
                    std::lock_guard guard(lock);
                    if (completed) return;
                    if (buffers[i].push(std::move(value))) ++nonEmpty;
                    if (nonEmpty < count) return;
                    Output array;
                    array.reserve(buffers.size());
                    for (auto& b : buffers) {
                        array.push_back(b.pop());
                        if (b.empty()) --nonEmpty;
                    }
                    now = takeOrQueueLocked(std::move(array));
                }
                if (now) deliver(std::move(*now));
            }

            void complete(combine::Completion<Failure> completion) {
                std::optional<Event> now;
                {
                    std::lock_guard guard(lock);
                    if (completed) return;
                    if (completion.isFinished()) {
                        if (++finished < count) return;
                    } else {
                        // The others stay subscribed until the subscription goes; what they send is dropped.
                        for (auto& b : buffers) b = Buffer();
                        nonEmpty = 0;
                    }
                    completed = true;
                    now = takeOrQueueLocked(std::move(completion));
                }
                if (now) deliver(std::move(*now));
            }

            using Event = std::variant<Output, combine::Completion<Failure>>;

            // Under the lock: one thread at a time hands events over, in order and outside the lock. When
            // nobody does, the caller becomes that thread and gets its event back to deliver at once
            // (nothing is queued then); otherwise the event queues behind the one being delivered, also
            // when it was sent from inside that delivery.
            std::optional<Event> takeOrQueueLocked(Event event) {
                if (delivering) {
                    pending.push_back(std::move(event));
                    return std::nullopt;
                }
                delivering = true;
                return event;
            }

            // Delivers `first`, then what queued meanwhile, until the queue is empty.
            void deliver(Event first) {
                // A delivery may end the subscription and with it the sinks
                // that hold this state: keep it until the queue is handed over.
                const auto self = this->shared_from_this();
                Event next = std::move(first);
                for (;;) {
                    if (!cancelled.load(std::memory_order_acquire)) {
                        if (auto* array = std::get_if<Output>(&next)) downstream->receive(std::move(*array));
                        else downstream->receive(std::move(std::get<1>(next)));
                    }
                    std::lock_guard guard(lock);
                    if (pending.empty()) {
                        delivering = false;
                        return;
                    }
                    next = std::move(pending.front());
                    pending.pop_front();
                }
            }

            // One publisher's values waiting for their array. Publishers fed in turn hold one value
            // at a time, so the first lives in the buffer itself: the buffers lie side by side, and
            // a value touches no memory of its own unless a publisher runs ahead of the others.
            class Buffer {
            public:
                bool empty() const { return !first_; }
                // Appends `value`; true when the buffer was empty.
                bool push(Input value) {
                    if (!first_) {
                        first_.emplace(std::move(value));
                        return true;
                    }
                    if (!rest_) rest_ = std::make_unique<std::deque<Input>>();
                    rest_->push_back(std::move(value));
                    return false;
                }
                // Removes and gives the oldest value; the buffer must not be empty.
                Input pop() {
                    Input value = std::move(*first_);
                    if (rest_ && !rest_->empty()) {
                        *first_ = std::move(rest_->front());
                        rest_->pop_front();
                    } else {
                        first_.reset();
                    }
                    return value;
                }

            private:
                std::optional<Input> first_;
                std::unique_ptr<std::deque<Input>> rest_;
            };

            const std::int64_t count;
            const combine::SubscriberPtr<Output, Failure> downstream;
            std::atomic<bool> cancelled{false};
            UnfairLock lock;
            std::vector<Buffer> buffers;
            std::int64_t nonEmpty = 0; // buffers holding at least one value
            std::int64_t finished = 0;
            bool completed = false;
            std::deque<Event> pending;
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
