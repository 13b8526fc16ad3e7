#pragma once

#include <utility>

#include "dependencies/DependencyKey.hpp"
#include "dependencies/DependencyValues.hpp"

namespace vx::deps {

// A named value of the container, declared by the module that owns the key, e.g.
//
//   inline constexpr deps::DependencyProperty<GlobalSchedulerKey> globalScheduler{};
//
//   globalScheduler()                     // the value in force on this thread
//   globalScheduler(values)               // the value in `values`
//   globalScheduler.set(values, s)        // same as values.set(globalScheduler, s)
template <DependencyKey K>
struct DependencyProperty {
    using Key = K;
    using Value = DependencyValueType<K>;

    Value operator()() const { return current<K>(); }
    Value operator()(const DependencyValues& values) const { return values.template get<K>(); }
    void set(DependencyValues& values, Value value) const { values.template set<K>(std::move(value)); }
};

}  // namespace vx::deps
