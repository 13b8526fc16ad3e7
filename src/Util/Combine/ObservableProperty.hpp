#pragma once

#include <concepts>
#include <type_traits>
#include <utility>

#include "combine/AnyPublisher.hpp"
#include "combine/CurrentValueSubject.hpp"

namespace vx {

// A property that can be followed: a value behind a lock whose publisher gives
// the value at subscription, then every value set (equal or not), delivered on
// the setting thread once the lock is released. It never fails or finishes.
// Objects keep it as a member; `reactive(object)[&T::property]` binds it and
// `reactive(object).driver(&T::property)` follows it.
template <class V>
class ObservableProperty {
public:
    ObservableProperty()
        requires std::default_initializable<V>
        : ObservableProperty(V{}) {}
    explicit ObservableProperty(V initial) : subject_(std::move(initial)) {}

    ObservableProperty(const ObservableProperty&) = delete;
    ObservableProperty& operator=(const ObservableProperty&) = delete;

    V value() const { return subject_.value(); }
    void set(V value) { subject_.send(std::move(value)); }

    combine::AnyPublisher<V, combine::Never> publisher() const { return subject_; }

private:
    combine::CurrentValueSubject<V> subject_;
};

template <class T>
struct IsObservableProperty : std::false_type {};
template <class V>
struct IsObservableProperty<ObservableProperty<V>> : std::true_type {
    using Value = V;
};

} // namespace vx
