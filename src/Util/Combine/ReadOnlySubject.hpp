#pragma once

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "Util/Combine/AsyncBridging.hpp"
#include "Util/Combine/SharedValue.hpp"
#include "combine/AnyCancellable.hpp"
#include "combine/AnyPublisher.hpp"
#include "combine/CurrentValueSubject.hpp"
#include "combine/LockProtected.hpp"
#include "combine/Sink.hpp"

namespace vx {

// Current-value subjects compared by their current values; identity plays no part.
// (Their own == compares identity.)
template <std::equality_comparable O, class F>
bool hasEqualValue(const combine::CurrentValueSubject<O, F>& a, const combine::CurrentValueSubject<O, F>& b) {
    return a.value() == b.value();
}

// A value that changes over time, with the stream of its changes, without the
// right to change it. Subscribers get the current value at once, then every
// change, on the thread that makes the change; they are never finished.
// Copies share the subject and the feeding subscription, which ends when the
// last copy goes.
template <class O>
class ReadOnlySubject {
public:
    using Output = O;
    using Failure = combine::Never;

    // Follows `subject`; whoever keeps it can still send into it.
    explicit ReadOnlySubject(combine::CurrentValueSubject<O> subject)
        : cancellable(newBox()), subject(std::move(subject)) {}

    // Starts at `initial` and takes every later value of `upstream`, which is
    // subscribed before this returns (a value it sends at once replaces
    // `initial`). Its completion is ignored: the value stays.
    template <combine::Publisher P>
        requires std::is_same_v<combine::OutputOf<P>, O> && std::is_same_v<combine::FailureOf<P>, combine::Never>
    ReadOnlySubject(O initial, const P& upstream)
        : cancellable(newBox()), subject(combine::CurrentValueSubject<O>(std::move(initial))) {
        cancellable->change([&](std::optional<combine::AnyCancellable>& handle) {
            handle.emplace(combine::sinkTo(upstream, [](auto) {}, [s = subject](O value) { s.send(std::move(value)); }));
        });
    }

    // Follows the shared value: its value now, then its publisher's values.
    explicit ReadOnlySubject(const SharedValue<O>& shared) : ReadOnlySubject(shared.currentValue(), shared.publisher()) {}

    // A value that never changes.
    static ReadOnlySubject constant(O value) {
        combine::CurrentValueSubject<O> unreachable(value);
        return ReadOnlySubject(std::move(value), unreachable);
    }

    O value() const { return subject.value(); }

    // The current value, then every change, as an asynchronous stream; letting go of
    // the stream ends its subscription.
    tasks::AsyncStream<O> values() const { return *this | asAsyncStream(); }

    combine::AnyPublisher<O, combine::Never> eraseToAnyPublisher() const { return combine::AnyPublisher<O, combine::Never>(*this); }

    void subscribe(combine::SubscriberPtr<O, combine::Never> subscriber) const { subject.subscribe(std::move(subscriber)); }

    // Equal when both feed from the same subscription, or neither feeds, and
    // their current values are equal.
    friend bool operator==(const ReadOnlySubject& a, const ReadOnlySubject& b)
        requires std::equality_comparable<O>
    {
        auto handleOf = [](const ReadOnlySubject& s) { return s.cancellable->uncheckedValue(); };
        auto ha = handleOf(a), hb = handleOf(b);
        if (ha.has_value() != hb.has_value()) return false;
        if (ha && !(*ha == *hb)) return false;
        return hasEqualValue(a.subject, b.subject);
    }

    // The feeding subscription's handle (none when wrapping a subject) and the subject.
    std::shared_ptr<combine::LockProtected<std::optional<combine::AnyCancellable>>> cancellable;
    combine::CurrentValueSubject<O> subject;

private:
    static auto newBox() {
        return combine::lockProtectedBox([] { return std::optional<combine::AnyCancellable>(); });
    }
};

template <class O>
ReadOnlySubject<O> eraseToReadOnlySubject(combine::CurrentValueSubject<O> subject) {
    return ReadOnlySubject<O>(std::move(subject));
}

// A two-way binding for user-interface code: reading gives the current value;
// writing a different value sets it, writing an equal one does nothing.
template <class T>
struct Binding {
    std::function<T()> get;
    std::function<void(T)> set;
};

template <std::equality_comparable O, class F>
Binding<O> binding(combine::CurrentValueSubject<O, F> subject) {
    return {[subject] { return subject.value(); },
            [subject](O value) {
                if (!(subject.value() == value)) subject.send(std::move(value));
            }};
}

} // namespace vx
