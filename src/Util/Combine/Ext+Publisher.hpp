#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "Util/Combine/Dep+Scheduler.hpp"
#include "Util/Combine/ResultPublisher.hpp"
#include "Util/Combine/Void.hpp"
#include "Util/Extensions/Closures.hpp"
#include "combine/AnyCancellable.hpp"
#include "combine/AnyPublisher.hpp"
#include "combine/Assign.hpp"
#include "combine/Autoconnect.hpp"
#include "combine/Catch.hpp"
#include "combine/CompactMap.hpp"
#include "combine/Empty.hpp"
#include "combine/Fail.hpp"
#include "combine/HandleEvents.hpp"
#include "combine/Just.hpp"
#include "combine/LockProtected.hpp"
#include "combine/Map.hpp"
#include "combine/PassthroughSubject.hpp"
#include "combine/ReplaySubject.hpp"
#include "combine/Scan.hpp"
#include "combine/SetFailureType.hpp"
#include "combine/Sink.hpp"
#include "combine/SubscribeSubject.hpp"

// Small steps that build, subscribe and shape streams in one go. Each is a
// composition of the publisher layer's own operators.
namespace vx {

// Ready-made erased publishers: `anyPublisher::just(1)`, `anyPublisher::empty<int>()`,
// `anyPublisher::never<int, Error>()`, `anyPublisher::fail<int>(error)`.
namespace anyPublisher {

// Sends `value`, then finishes; typed to fail with F.
template <class F = combine::Never, class O>
combine::AnyPublisher<O, F> just(O value) {
    if constexpr (std::is_same_v<F, combine::Never>) return combine::Just<O>{std::move(value)};
    else return combine::Just<O>{std::move(value)} | combine::setFailureType<F>();
}

// Finishes at once without a value.
template <class O, class F = combine::Never>
combine::AnyPublisher<O, F> empty() {
    return combine::Empty<O, F>{};
}

// Never sends and never finishes.
template <class O, class F = combine::Never>
combine::AnyPublisher<O, F> never() {
    return combine::Empty<O, F>{false};
}

// Fails at once with `error`.
template <class O, class F>
combine::AnyPublisher<O, F> fail(F error) {
    return combine::Fail<O, F>{std::move(error)};
}

} // namespace anyPublisher

// `publisher | sink()`: subscribes and ignores every value; only for streams
// that cannot fail.
inline auto sink() {
    return combine::pipe([]<combine::Publisher P>(P publisher)
                             requires std::is_same_v<combine::FailureOf<P>, combine::Never>
                         { return combine::sinkTo(publisher, nullptr, nullptr); });
}

namespace detail {

// The only hold on a subscription that owns itself: the completion handler
// keeps the box, the sink keeps the handler, the handle keeps the sink. Once
// finished, the box takes no handle any more, so a stream that completes while
// it is being subscribed leaves nothing behind.
struct SelfOwnedSubscription {
    std::optional<combine::AnyCancellable> handle;
    bool finished = false;
};

template <combine::Publisher P, class OnCompletion, class OnValue>
void sinkUntilCompletion(const P& publisher, OnCompletion onCompletion, OnValue onValue) {
    using F = combine::FailureOf<P>;
    auto box = combine::lockProtectedBox([] { return SelfOwnedSubscription{}; });
    auto completed = [box, onCompletion = std::move(onCompletion)](combine::Completion<F> completion) mutable {
        onCompletion(std::move(completion));
        std::optional<combine::AnyCancellable> released; // let go of outside the lock
        box->change([&](SelfOwnedSubscription& s) {
            s.finished = true;
            released.swap(s.handle);
        });
    };
    combine::AnyCancellable handle = combine::sinkTo(publisher, std::move(completed), std::move(onValue));
    box->change([&](SelfOwnedSubscription& s) {
        if (!s.finished) s.handle.emplace(std::move(handle));
    });
}

} // namespace detail

// `publisher | sinkUntilCompletion(onCompletion, onValue)`: subscribes with
// nothing to keep; the subscription lives until the publisher completes (for
// ever, if it never does) and cannot be cancelled.
template <class OnCompletion, class OnValue>
auto sinkUntilCompletion(OnCompletion onCompletion, OnValue onValue) {
    return combine::pipe([c = std::move(onCompletion), v = std::move(onValue)](auto publisher) {
        detail::sinkUntilCompletion(publisher, c, v);
    });
}

// The same with a completion that does nothing, for streams that cannot fail.
template <class OnValue>
auto sinkUntilCompletion(OnValue onValue) {
    return combine::pipe([v = std::move(onValue)]<combine::Publisher P>(P publisher)
                             requires std::is_same_v<combine::FailureOf<P>, combine::Never>
                         { detail::sinkUntilCompletion(publisher, [](auto) {}, v); });
}

// For streams that neither fail nor send a value: runs them to their end.
inline auto sinkUntilCompletion() {
    return combine::pipe([]<combine::Publisher P>(P publisher)
                             requires std::is_same_v<combine::FailureOf<P>, combine::Never> &&
                                      std::is_same_v<combine::OutputOf<P>, combine::Never>
                         { detail::sinkUntilCompletion(publisher, [](auto) {}, nullptr); });
}

// `publisher | assignOnMainScheduler(&Root::member, root)`: sets the member on
// the main thread (at once when the value comes on it). The handle keeps the
// root alive until it is cancelled or the stream ends.
template <class Root, class Value>
auto assignOnMainScheduler(Value Root::*member, std::shared_ptr<Root> root) {
    return combine::pipe([member, root = std::move(root)](auto publisher) {
        return std::move(publisher) | receiveOnMainScheduler() | combine::assign(member, root);
    });
}

// `publisher | ignoreErrors()`: values pass; a failure becomes finishing at once.
inline auto ignoreErrors() {
    return combine::pipe([](auto upstream) {
        using O = combine::OutputOf<decltype(upstream)>;
        return std::move(upstream) | combine::catchError([](const auto&) { return combine::Empty<O, combine::Never>{}; }) |
               combine::eraseToAnyPublisher();
    });
}

// The layer's event hooks plus `receiveTermination`, which runs after the
// completion hook when the stream completes and after the cancel hook when it
// is cancelled. Without it the hooks stay as they are.
template <class O, class F>
combine::EventHooks<O, F> withTermination(combine::EventHooks<O, F> hooks, std::function<void()> receiveTermination) {
    if (!receiveTermination) return hooks;
    hooks.receiveCompletion = [onCompletion = std::move(hooks.receiveCompletion),
                               receiveTermination](const combine::Completion<F>& completion) {
        if (onCompletion) onCompletion(completion);
        receiveTermination();
    };
    hooks.receiveCancel = [onCancel = std::move(hooks.receiveCancel), receiveTermination = std::move(receiveTermination)] {
        if (onCancel) onCancel();
        receiveTermination();
    };
    return hooks;
}

// `publisher | handleEvents<int, Never>({.receiveOutput = ...}, receiveTermination)`.
template <class O, class F>
auto handleEvents(combine::EventHooks<O, F> hooks, std::function<void()> receiveTermination) {
    return combine::handleEvents(withTermination(std::move(hooks), std::move(receiveTermination)));
}

// `publisher | handleTermination(f)`: f runs when the stream completes (either
// way) and when it is cancelled; a cancel after the completion runs nothing.
inline auto handleTermination(std::function<void()> onTermination) {
    return combine::pipe([onTermination = std::move(onTermination)](auto upstream) {
        using Up = decltype(upstream);
        auto hooks = withTermination(combine::EventHooks<combine::OutputOf<Up>, combine::FailureOf<Up>>{}, onTermination);
        return combine::eraseToAnyPublisher(combine::Publishers::HandleEvents<Up>{std::move(upstream), std::move(hooks)});
    });
}

// `publisher | connectWhileSubscribed(connectable)`: every subscription to the
// result connects `connectable` once more; the first subscription to complete
// or be cancelled drops every connection made so far. Copies of the result
// share the connections.
template <combine::ConnectablePublisher C>
auto connectWhileSubscribed(C connectable) {
    return combine::pipe([connectable = std::move(connectable)](auto upstream) {
        using Up = decltype(upstream);
        struct Connections {
            std::recursive_mutex mutex; // connect() may deliver, and a delivery may end a subscription
            std::vector<combine::AnyCancellable> handles;
        };
        auto connections = std::make_shared<Connections>();
        auto dropAll = [connections] {
            std::vector<combine::AnyCancellable> dropped; // cancelled as it goes, outside the lock
            std::lock_guard lock(connections->mutex);
            dropped.swap(connections->handles);
        };
        combine::EventHooks<combine::OutputOf<Up>, combine::FailureOf<Up>> hooks;
        hooks.receiveSubscription = [connections, connectable](const combine::SubscriptionPtr&) {
            std::lock_guard lock(connections->mutex);
            connections->handles.push_back(connectable.connect());
        };
        hooks.receiveCompletion = [dropAll](const auto&) { dropAll(); };
        hooks.receiveCancel = dropAll;
        return combine::Publishers::HandleEvents<Up>{std::move(upstream), std::move(hooks)};
    });
}

// `publisher | replay(n)`: subscribes the receiver at once and keeps its
// latest `n` values for every subscriber, who gets them first, then the live
// ones. The first subscriber to complete or cancel ends the subscription to the
// receiver; everybody else then gets what is kept and is finished.
inline auto replay(std::int64_t bufferSize) {
    if (bufferSize < 0) throw std::invalid_argument("replay: the buffer size must not be negative");
    return combine::pipe([size = static_cast<std::size_t>(bufferSize)](auto upstream) {
        using O = combine::OutputOf<decltype(upstream)>;
        using F = combine::FailureOf<decltype(upstream)>;
        using Subject = combine::ReplaySubject<O, F>;
        struct Boxes {
            std::mutex mutex;
            std::optional<Subject> subject;
            std::optional<combine::AnyCancellable> receiver;
        };
        Subject subject(size);
        auto boxes = std::make_shared<Boxes>();
        boxes->subject.emplace(subject);
        combine::AnyCancellable receiver = combine::subscribeSubject(upstream, subject);
        {
            std::lock_guard lock(boxes->mutex);
            boxes->receiver.emplace(std::move(receiver));
        }
        auto cut = [boxes] {
            std::optional<Subject> subject;
            std::optional<combine::AnyCancellable> receiver;
            {
                std::lock_guard lock(boxes->mutex);
                subject.swap(boxes->subject);
                receiver.swap(boxes->receiver);
            }
            if (receiver) receiver->cancel();
            // Nothing more will come: the others get what is kept, then the end
            // (ignored when the receiver itself has already completed).
            if (subject) subject->sendFinished();
        };
        combine::EventHooks<O, F> hooks;
        hooks.receiveCompletion = [cut](const auto&) { cut(); };
        hooks.receiveCancel = cut;
        using Hooked = combine::Publishers::HandleEvents<Subject>;
        // The outer step is already terminal when the subscriber that cancels
        // runs the hook, so the finish sent into the subject does not reach it.
        return combine::eraseToAnyPublisher(
            combine::Publishers::HandleEvents<Hooked>{Hooked{std::move(subject), std::move(hooks)}, {}});
    });
}

// A value and the one before it (absent for the first).
template <class T>
struct PreviousAndCurrent {
    std::optional<T> previous;
    T current;
    friend bool operator==(const PreviousAndCurrent&, const PreviousAndCurrent&) = default;
};

// `publisher | withPrevious()`: pairs each value with the previous one.
inline auto withPrevious() {
    return combine::pipe([](auto upstream) {
        using O = combine::OutputOf<decltype(upstream)>;
        using Pair = std::pair<std::optional<O>, std::optional<O>>; // (previous, current)
        return std::move(upstream) |
               combine::scan(Pair{}, [](Pair pair, O value) { return Pair{std::move(pair.second), std::move(value)}; }) |
               combine::compactMap([](Pair pair) -> std::optional<PreviousAndCurrent<O>> {
                   if (!pair.second) return std::nullopt;
                   return PreviousAndCurrent<O>{std::move(pair.first), std::move(*pair.second)};
               });
    });
}

// `publisher | mapErased(f)`: map, erased.
template <class Transform>
auto mapErased(Transform transform) {
    return combine::pipe([t = std::move(transform)](auto upstream) {
        return std::move(upstream) | combine::map(t) | combine::eraseToAnyPublisher();
    });
}

// `publisher | mapTo(v)`: every value replaced by `v`, erased.
template <class T>
auto mapTo(T value) {
    return mapErased(constant(std::move(value)));
}

// `publisher | mapToResult(f)`: mapped values as successes, a failure as one
// last failure value before finishing; never fails.
template <class Transform>
auto mapToResult(Transform transform) {
    return combine::pipe([t = std::move(transform)](auto upstream) {
        return std::move(upstream) | combine::map(t) | asResult() | combine::eraseToAnyPublisher();
    });
}

// `publisher | negated()`, for streams of booleans.
inline auto negated() {
    return combine::pipe([]<combine::Publisher P>(P upstream)
                             requires std::is_same_v<combine::OutputOf<P>, bool>
                         { return std::move(upstream) | combine::map([](bool value) { return !value; }); });
}

// `publisher | signalWhen(predicate)`: one Void for each value that matches,
// nothing for the others.
template <class Predicate>
auto signalWhen(Predicate predicate) {
    return combine::pipe([p = std::move(predicate)](auto upstream) {
        using O = combine::OutputOf<decltype(upstream)>;
        return std::move(upstream) |
               combine::compactMap([p](const O& value) { return p(value) ? std::optional<Void>(Void{}) : std::nullopt; });
    });
}

// Sends one Void into the subject.
template <class F>
void send(const combine::PassthroughSubject<Void, F>& subject) {
    subject.send(Void{});
}

} // namespace vx
