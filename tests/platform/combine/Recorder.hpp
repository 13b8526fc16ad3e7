#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "combine/Combine.hpp"

namespace vx::combine::testing {

using Log = std::vector<std::string>;

// A shared, locked event log: the recorder and upstream probes write to it.
// With a `stamp`, every entry starts with what it returns (a time, a thread).
class SharedLog {
public:
    SharedLog() = default;
    explicit SharedLog(std::function<std::string()> stamp) : stamp_(std::move(stamp)) {}

    void add(std::string entry) {
        if (stamp_) entry = stamp_() + " " + entry;
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
    }
    Log entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }

private:
    const std::function<std::string()> stamp_;
    mutable std::mutex mutex_;
    Log entries_;
};

template <class T>
std::string describe(const T& value) {
    std::ostringstream s;
    s << value;
    return s.str();
}

// Demand script of the recorder: what it asks for on subscription, what it
// answers to each value, and after how many values (if any) it cancels.
struct Script {
    Demand initial = Demand::unlimited();
    Demand perValue = Demand::none();
    int cancelAfter = -1;
};

// Records every event it receives, as "sub", the value, "finished" or
// "failure(e)", without filtering, so extra events show up in the log.
template <class O, class F>
class Recorder final : public Subscriber<O, F> {
public:
    Recorder(std::shared_ptr<SharedLog> log, Script script) : log_(std::move(log)), script_(script) {}

    void receive(SubscriptionPtr s) override {
        log_->add("sub");
        {
            std::lock_guard lock(mutex_);
            subscription_ = s;
        }
        if (!script_.initial.isNone()) s->request(script_.initial);
    }
    Demand receive(O value) override {
        log_->add(describe(value));
        int count;
        {
            std::lock_guard lock(mutex_);
            count = ++values_;
        }
        if (count == script_.cancelAfter) {
            cancel();
            return Demand::none();
        }
        return script_.perValue;
    }
    void receive(Completion<F> c) override {
        log_->add(describe(c));
        std::lock_guard lock(mutex_);
        subscription_.reset();
    }
    void request(Demand d) {
        if (auto s = current()) s->request(d);
    }
    void cancel() {
        SubscriptionPtr s;
        {
            std::lock_guard lock(mutex_);
            s = std::move(subscription_);
        }
        if (s) s->cancel();
    }

private:
    SubscriptionPtr current() {
        std::lock_guard lock(mutex_);
        return subscription_;
    }
    std::shared_ptr<SharedLog> log_;
    Script script_;
    std::mutex mutex_;
    SubscriptionPtr subscription_;
    int values_ = 0;
};

// Publishes into the log what its downstream asks of it ("req N", "cancel").
template <Publisher P>
auto probed(P publisher, std::shared_ptr<SharedLog> log, std::string name = "up") {
    EventHooks<OutputOf<P>, FailureOf<P>> hooks;
    hooks.receiveRequest = [log, name](Demand d) { log->add(name + " req " + describe(d)); };
    hooks.receiveCancel = [log, name] { log->add(name + " cancel"); };
    return Publishers::HandleEvents<P>{std::move(publisher), std::move(hooks)};
}

// A deliberately broken source: on run() it ignores demand and sends its
// script, including events after its completion.
template <class O, class F>
class RogueSource {
public:
    using Output = O;
    using Failure = F;

    struct Event {
        std::optional<O> value;
        std::optional<Completion<F>> completion;
    };

    explicit RogueSource(std::vector<Event> script)
        : state_(std::make_shared<State>()) { state_->script = std::move(script); }

    void subscribe(SubscriberPtr<O, F> subscriber) const {
        struct Nothing final : Subscription {
            void request(Demand) override {}
            void cancel() override {}
        };
        state_->subscribers.push_back(subscriber);
        subscriber->receive(std::make_shared<Nothing>());
    }

    void run() const {
        auto subscribers = std::move(state_->subscribers);
        for (auto& s : subscribers)
            for (auto& e : state_->script) {
                if (e.value) s->receive(*e.value);
                else s->receive(*e.completion);
            }
    }

private:
    struct State {
        std::vector<Event> script;
        std::vector<SubscriberPtr<O, F>> subscribers;
    };
    std::shared_ptr<State> state_;
};

} // namespace vx::combine::testing
