#pragma once

#include <algorithm>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include "combine/Completion.hpp"
#include "combine/Publisher.hpp"
#include "combine/Scheduler.hpp"

namespace vx {

// What one scripted event delivers: a value or a completion.
template <class Output, class Failure>
class TestPublisherValue {
public:
    static TestPublisherValue value(Output v) { return TestPublisherValue(std::in_place_index<0>, std::move(v)); }
    static TestPublisherValue completion(combine::Completion<Failure> c) {
        return TestPublisherValue(std::in_place_index<1>, std::move(c));
    }

    // The value, or null for a completion.
    const Output* output() const { return std::get_if<0>(&state_); }
    // The completion, or null for a value.
    const combine::Completion<Failure>* asCompletion() const { return std::get_if<1>(&state_); }

private:
    template <std::size_t I, class A>
    TestPublisherValue(std::in_place_index_t<I> i, A&& a) : state_(i, std::forward<A>(a)) {}
    std::variant<Output, combine::Completion<Failure>> state_;
};

// One scripted event: what to deliver, and at which instant of the scheduler.
template <class Output, class Failure>
struct TestPublisherEvent {
    using Value = TestPublisherValue<Output, Failure>;

    combine::SchedulerTime time;
    Value value;

    static TestPublisherEvent valueAt(combine::SchedulerTime at, Output v) { return {at, Value::value(std::move(v))}; }
    static TestPublisherEvent failureAt(combine::SchedulerTime at, Failure e) {
        return {at, Value::completion(combine::Completion<Failure>::failure(std::move(e)))};
    }
    static TestPublisherEvent finishedAt(combine::SchedulerTime at) {
        return {at, Value::completion(combine::Completion<Failure>::finished())};
    }
};

// A scripted publisher for tests of operators: every subscriber gets the whole
// script on `scheduler`, each event at its own time. It delivers the script as
// written, whatever the subscriber asked for: values beyond demand, events
// after a completion, the script once more for every request, and it goes on
// after a cancel. That is the point: it plays the upstreams operators must
// survive. Keeps no state between subscriptions.
template <class Output_, class Failure_, combine::Scheduler S>
class TestPublisher {
public:
    using Output = Output_;
    using Failure = Failure_;
    using Value = TestPublisherValue<Output, Failure>;
    using Event = TestPublisherEvent<Output, Failure>;

    TestPublisher(S scheduler, std::vector<Event> events)
        : events_(std::move(events)), scheduler_(std::move(scheduler)) {}
    // From (instant, value) pairs, in order.
    TestPublisher(S scheduler, const std::vector<std::pair<combine::SchedulerTime, Value>>& timedEvents)
        : scheduler_(std::move(scheduler)) {
        events_.reserve(timedEvents.size());
        for (const auto& [time, value] : timedEvents) events_.push_back(Event{time, value});
    }

    const std::vector<Event>& events() const { return events_; }
    const S& scheduler() const { return scheduler_; }

    // Nothing is scheduled until the subscriber's first request.
    void subscribe(combine::SubscriberPtr<Output, Failure> subscriber) const {
        auto subscription = std::make_shared<Subscription>(subscriber, events_, scheduler_);
        subscriber->receive(std::move(subscription));
    }

private:
    // Holds its subscriber for as long as an action is pending; the scheduled
    // actions hold the subscription. No lock: the script never changes and
    // every delivery runs on the scheduler.
    class Subscription final : public combine::Subscription, public std::enable_shared_from_this<Subscription> {
    public:
        Subscription(combine::SubscriberPtr<Output, Failure> s, std::vector<Event> values, S scheduler)
            : s_(std::move(s)), values_(std::move(values)), scheduler_(std::move(scheduler)) {}

        // Schedules the whole script, again on every call; the amount is not looked at.
        void request(combine::Demand) override {
            auto ordered = values_;
            std::stable_sort(ordered.begin(), ordered.end(),
                             [](const Event& a, const Event& b) { return a.time < b.time; });
            for (auto& event : ordered) {
                scheduler_.schedule(event.time, combine::SchedulerStride::seconds(0),
                                    [self = this->shared_from_this(), event] { self->deliver(event); });
            }
        }
        // Scheduled events still arrive.
        void cancel() override {}

    private:
        void deliver(const Event& event) const {
            if (const Output* v = event.value.output()) s_->receive(*v);
            else s_->receive(*event.value.asCompletion());
        }

        const combine::SubscriberPtr<Output, Failure> s_;
        const std::vector<Event> values_;
        const S scheduler_;
    };

    std::vector<Event> events_;
    S scheduler_;
};

template <class O, class F, combine::Scheduler S>
TestPublisher(S, std::vector<TestPublisherEvent<O, F>>) -> TestPublisher<O, F, S>;
template <class O, class F, combine::Scheduler S>
TestPublisher(S, std::vector<std::pair<combine::SchedulerTime, TestPublisherValue<O, F>>>) -> TestPublisher<O, F, S>;

// `testPublisher(scheduler, events)`: a test publisher on that scheduler.
template <combine::Scheduler S, class O, class F>
TestPublisher<O, F, S> testPublisher(S scheduler, std::vector<TestPublisherEvent<O, F>> events) {
    return TestPublisher<O, F, S>(std::move(scheduler), std::move(events));
}

} // namespace vx
