#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "Util/Combine/SingleMarkers.hpp"
#include "combine/AnyPublisher.hpp"
#include "combine/Publisher.hpp"

namespace vx {

// Serves each new subscriber with the next publisher of a fixed list; the last
// one serves every later subscriber. An empty list serves nobody: subscribers
// get not even a subscription. Copies share one queue.
template <class P>
class OnSubscribePublisher {
public:
    using Output = combine::OutputOf<P>;
    using Failure = combine::FailureOf<P>;

    explicit OnSubscribePublisher(std::vector<P> publishers) : state_(std::make_shared<State>()) {
        for (auto& p : publishers) state_->publishers.emplace_back(std::move(p));
    }

    void subscribe(combine::SubscriberPtr<Output, Failure> subscriber) const {
        std::optional<combine::AnyPublisher<Output, Failure>> chosen;
        {
            // The queue is shared by every copy; subscribing happens outside the lock.
            std::lock_guard lock(state_->mutex);
            auto& queue = state_->publishers;
            if (queue.empty()) return;
            chosen.emplace(queue.front());
            if (queue.size() >= 2) queue.pop_front();
        }
        chosen->subscribe(std::move(subscriber));
    }

    // How many publishers are left, the last one included.
    std::size_t remaining() const {
        std::lock_guard lock(state_->mutex);
        return state_->publishers.size();
    }

private:
    struct State {
        std::mutex mutex;
        std::deque<combine::AnyPublisher<Output, Failure>> publishers;
    };
    std::shared_ptr<State> state_;
};

template <class P>
OnSubscribePublisher(std::vector<P>) -> OnSubscribePublisher<P>;

template <class P>
struct SinglePublisherMarker<OnSubscribePublisher<P>> : SinglePublisherMarker<P> {};

} // namespace vx
