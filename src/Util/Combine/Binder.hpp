#pragma once

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "Util/Combine/SubscriptionStatus.hpp"
#include "Util/Extensions/UnfairLock.hpp"
#include "Util/Extensions/Weakly.hpp"
#include "combine/AnyCancellable.hpp"
#include "combine/Map.hpp"
#include "combine/Publisher.hpp"
#include "combine/Sink.hpp"
#include "combine/SubscribeSubject.hpp"

namespace vx {

// The end of a binding: hands every value of a stream that cannot fail to one
// function (typically a setter of a view's property) on the delivering thread,
// and can be cancelled like a subscription handle. Lives in a std::shared_ptr.
//
// A new subscription replaces the one it holds, also after cancel(): binding a
// binder again is allowed. The replaced subscription is cancelled, so nothing
// of the old binding runs on. The completion of a stream changes nothing.
template <class Value>
class Binder final : public combine::Subscriber<Value, combine::Never> {
public:
    using Status = SubscriptionStatus<combine::SubscriptionPtr>;

    explicit Binder(std::function<void(Value)> binding) : binding_(std::move(binding)) {}

    // Calls `set(target, value)` while the target exists and drops values once
    // it is gone; holds the target weakly.
    template <class Target, class Set>
        requires std::is_invocable_v<const Set&, Target&, Value>
    Binder(const std::shared_ptr<Target>& target, Set set)
        : Binder(weakly<Value>(target, [set = std::move(set)](Target& t) {
              return [&set, &t](Value value) { std::invoke(set, t, std::move(value)); };
          })) {}

    void receive(combine::SubscriptionPtr subscription) override {
        combine::SubscriptionPtr replaced;
        lock_.withLock([&] {
            if (auto* held = status_.subscription()) replaced = std::move(*held);
            status_ = Status::subscribed(subscription);
        });
        if (replaced && replaced != subscription) replaced->cancel();
        subscription->request(combine::Demand::unlimited());
    }

    combine::Demand receive(Value value) override {
        binding_(std::move(value));
        return combine::Demand::unlimited();
    }

    void receive(combine::Completion<combine::Never>) override {}

    // Ends the binding: the status becomes terminal first, then the
    // subscription (if any) is cancelled outside the lock.
    void cancel() {
        combine::SubscriptionPtr taken;
        lock_.withLock([&] {
            if (auto* held = status_.subscription()) taken = std::move(*held);
            status_ = Status::terminal();
        });
        if (taken) taken->cancel();
    }

    Status status() const {
        return lock_.withLock([&] { return status_; });
    }

private:
    const std::function<void(Value)> binding_;
    mutable UnfairLock lock_;
    Status status_ = Status::awaiting();
};

namespace detail {

template <class T>
struct BinderTarget : std::false_type {};
template <class V>
struct BinderTarget<std::shared_ptr<Binder<V>>> : std::true_type {
    using Value = V;
};

// What a stream of O can be bound to: a binder of O or of optional O, a subject
// of O or of optional O (that cannot fail), or a function taking O.
template <class Target, class O>
concept BindTargetFor =
    (BinderTarget<Target>::value &&
     (std::is_same_v<typename BinderTarget<Target>::Value, O> ||
      std::is_same_v<typename BinderTarget<Target>::Value, std::optional<O>>)) ||
    (combine::Subject<Target> && std::is_same_v<combine::FailureOf<Target>, combine::Never> &&
     (std::is_same_v<combine::OutputOf<Target>, O> || std::is_same_v<combine::OutputOf<Target>, std::optional<O>>)) ||
    (!BinderTarget<Target>::value && !combine::Subject<Target> && std::is_invocable_v<const Target&, O>);

template <class Target, class O>
constexpr bool takesOptionalOf() {
    if constexpr (BinderTarget<Target>::value) return std::is_same_v<typename BinderTarget<Target>::Value, std::optional<O>>;
    else if constexpr (combine::Subject<Target>) return std::is_same_v<combine::OutputOf<Target>, std::optional<O>>;
    else return false;
}

template <combine::Publisher P, class Target>
combine::AnyCancellable bindTo(const P& publisher, const Target& target) {
    using O = combine::OutputOf<P>;
    if constexpr (takesOptionalOf<Target, O>()) {
        return bindTo(publisher | combine::map([](O value) { return std::optional<O>(std::move(value)); }), target);
    } else if constexpr (BinderTarget<Target>::value) {
        combine::AnyCancellable handle(target);
        publisher.subscribe(target);
        return handle;
    } else if constexpr (combine::Subject<Target>) {
        return combine::subscribeSubject(publisher, target);
    } else {
        return publisher | combine::sink(target);
    }
}

} // namespace detail

// `publisher | bind(target)` for a stream that cannot fail: to a
// std::shared_ptr<Binder<O>> (the handle's cancel or release cancels the
// binder), a binder of optional O, a subject of O or optional O (every value
// and the completion go into it), or a function taking O (a sink). The handle
// owns the binding.
template <class Target>
auto bind(Target target) {
    return combine::pipe([target = std::move(target)]<combine::Publisher P>(P publisher)
                             requires std::is_same_v<combine::FailureOf<P>, combine::Never> &&
                                      detail::BindTargetFor<Target, combine::OutputOf<P>>
                         { return detail::bindTo(publisher, target); });
}

} // namespace vx
