#pragma once

#include <utility>

#include "dependencies/DependencyKey.hpp"
#include "dependencies/DependencyValues.hpp"

namespace vx::deps {

// A member that reads K from the values in force when its owner was made, however the
// values change later or on whichever thread it is read:
//
//   class Debouncer {
//       deps::Dependency<GlobalSchedulerKey> scheduler_;   // captured at construction
//       void run() { scheduler_.get().schedule(...); }
//   };
//
// The value is resolved on each read (a default is built on first need), so owning one
// costs nothing until it is used. Reads are safe from any thread.
template <DependencyKey K>
class Dependency {
public:
    using Value = DependencyValueType<K>;

    Dependency() : values_(DependencyValues::current()) {}
    explicit Dependency(DependencyValues values) : values_(std::move(values)) {}

    Value get() const { return values_.template get<K>(); }
    Value operator*() const { return get(); }

    // Lets `dependency->member()` call into the value.
    class Pointer {
    public:
        explicit Pointer(Value value) : value_(std::move(value)) {}
        const Value* operator->() const { return &value_; }
        Value* operator->() { return &value_; }

    private:
        Value value_;
    };
    Pointer operator->() const { return Pointer(get()); }

    // The values this dependency reads from.
    const DependencyValues& values() const noexcept { return values_; }

private:
    DependencyValues values_;
};

}  // namespace vx::deps
