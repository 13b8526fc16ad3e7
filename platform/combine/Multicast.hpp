#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "combine/AnyCancellable.hpp"
#include "combine/Publisher.hpp"
#include "combine/SubscribeSubject.hpp"

namespace vx::combine {
namespace Publishers {

// A connectable publisher: subscribers attach to `subject`; connect()
// subscribes the subject to upstream and returns the connection's handle.
// Connecting while connected returns the existing connection. Copies share
// the subject and the connection.
template <class Upstream, class S>
class Multicast {
public:
    using Output = OutputOf<Upstream>;
    using Failure = FailureOf<Upstream>;

    Multicast(Upstream upstream, S subject)
        : state_(std::make_shared<State>(std::move(upstream), std::move(subject))) {}

    void subscribe(SubscriberPtr<Output, Failure> subscriber) const { state_->subject.subscribe(std::move(subscriber)); }

    AnyCancellable connect() const {
        std::shared_ptr<Connection> connection;
        {
            std::lock_guard lock(state_->mutex);
            if (auto existing = state_->connection.lock()) return AnyCancellable([existing] { existing->cancel(); });
            connection = std::make_shared<Connection>(state_);
            state_->connection = connection;
        }
        // Subscribed without the lock: upstream may deliver right away.
        AnyCancellable handle = subscribeSubject(state_->upstream, state_->subject);
        {
            std::lock_guard lock(state_->mutex);
            if (!connection->cancelled) {
                connection->handle.emplace(handle);
                handle = AnyCancellable([] {});
            }
        }
        handle.cancel(); // only when the connection was cancelled meanwhile
        return AnyCancellable([connection] { connection->cancel(); });
    }

private:
    struct State;
    struct Connection {
        explicit Connection(std::shared_ptr<State> s) : state(std::move(s)) {}
        void cancel() {
            std::optional<AnyCancellable> h;
            {
                std::lock_guard lock(state->mutex);
                cancelled = true;
                h = std::move(handle);
                handle.reset();
            }
            if (h) h->cancel();
        }
        std::shared_ptr<State> state;
        std::optional<AnyCancellable> handle;
        bool cancelled = false;
    };
    struct State {
        State(Upstream u, S s) : upstream(std::move(u)), subject(std::move(s)) {}
        std::mutex mutex;
        Upstream upstream;
        S subject;
        std::weak_ptr<Connection> connection;
    };
    std::shared_ptr<State> state_;
};

} // namespace Publishers

// `publisher | multicast([] { return PassthroughSubject<int>(); })`.
template <class MakeSubject>
auto multicast(MakeSubject makeSubject) {
    return pipe([m = std::move(makeSubject)](auto upstream) {
        return Publishers::Multicast<decltype(upstream), std::decay_t<decltype(m())>>(std::move(upstream), m());
    });
}

} // namespace vx::combine
