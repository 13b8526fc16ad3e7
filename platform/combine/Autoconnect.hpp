#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "combine/AnyCancellable.hpp"
#include "combine/Publisher.hpp"
#include "combine/detail/OperatorBase.hpp"

namespace vx::combine {

template <class P>
concept ConnectablePublisher = Publisher<P> && requires(const P& p) {
    { p.connect() } -> std::same_as<AnyCancellable>;
};

namespace Publishers {

// Connects its connectable upstream when the first subscriber arrives and
// cancels the connection when the last one leaves (cancels or completes); a
// later subscriber connects again. A connect that throws reaches the
// subscriber that made it, and the next subscriber tries again. Copies share
// the count and connection.
template <class Upstream>
class Autoconnect {
public:
    using Output = OutputOf<Upstream>;
    using Failure = FailureOf<Upstream>;

    explicit Autoconnect(Upstream upstream) : state_(std::make_shared<State>(std::move(upstream))) {}

    void subscribe(SubscriberPtr<Output, Failure> subscriber) const {
        bool first;
        {
            std::lock_guard lock(state_->mutex);
            // One connect at a time: a subscriber arriving while another one
            // connects shares that connection. Without a connection, whoever
            // comes connects, also after a connect that threw.
            ++state_->count;
            first = !state_->connection && !state_->connecting;
            if (first) state_->connecting = true;
        }
        std::optional<AnyCancellable> connection;
        try {
            state_->upstream.subscribe(std::make_shared<Inner>(std::move(subscriber), state_));
            if (!first) return;
            connection.emplace(state_->upstream.connect());
        } catch (...) {
            if (first) {
                std::lock_guard lock(state_->mutex);
                state_->connecting = false;
            }
            throw;
        }
        bool keep;
        {
            std::lock_guard lock(state_->mutex);
            state_->connecting = false;
            keep = state_->count > 0 && !state_->connection;
            if (keep) state_->connection = connection;
        }
        if (!keep) connection->cancel();
    }

private:
    struct State {
        explicit State(Upstream u) : upstream(std::move(u)) {}
        void leave() {
            std::optional<AnyCancellable> connection;
            {
                std::lock_guard lock(mutex);
                if (--count > 0) return;
                connection = std::move(this->connection);
                this->connection.reset();
            }
            if (connection) connection->cancel();
        }
        std::mutex mutex;
        Upstream upstream;
        std::size_t count = 0;
        std::optional<AnyCancellable> connection;
        bool connecting = false;
    };

    class Inner final : public detail::OperatorBase<Output, Failure, Output, Failure> {
        using Base = detail::OperatorBase<Output, Failure, Output, Failure>;

    public:
        Inner(SubscriberPtr<Output, Failure> d, std::shared_ptr<State> s) : Base(std::move(d)), state_(std::move(s)) {}
        ~Inner() override { leaveOnce(); } // a subscription dropped without completing or cancelling
        using Base::receive;
        Demand receive(Output value) override {
            if (this->isTerminal()) return Demand::none();
            return this->downstream()->receive(std::move(value));
        }
        void receive(Completion<Failure> c) override {
            if (this->isTerminal()) return;
            Base::receive(std::move(c));
            leaveOnce();
        }

    private:
        void onCancel() override { leaveOnce(); }
        void leaveOnce() {
            if (!left_.exchange(true)) state_->leave();
        }
        std::shared_ptr<State> state_;
        std::atomic<bool> left_{false};
    };

    std::shared_ptr<State> state_;
};

} // namespace Publishers

inline auto autoconnect() {
    return pipe([](auto upstream) { return Publishers::Autoconnect<decltype(upstream)>(std::move(upstream)); });
}

} // namespace vx::combine
