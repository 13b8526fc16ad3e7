#pragma once

#include <concepts>
#include <functional>
#include <mutex>
#include <utility>

#include "Util/Extensions/WithLock.hpp"

namespace vx {

// One value behind its own recursive lock. Each read and each replacement is atomic
// on its own; a change that depends on the current value goes through mutate(), the
// one place where reading and storing happen under a single hold of the lock. (There
// is deliberately no in-place change through wrappedValue: read-modify-write as two
// critical sections would lose concurrent changes.) Shared by reference.
template <class T>
class SynchronizedValue {
public:
    explicit SynchronizedValue(T wrappedValue) : value_(std::move(wrappedValue)) {}
    SynchronizedValue(const SynchronizedValue&) = delete;
    SynchronizedValue& operator=(const SynchronizedValue&) = delete;

    // A copy of the value.
    T wrappedValue() const {
        return withLock(lock_, [this] { return value_; });
    }

    void setWrappedValue(T newValue) {
        withLock(lock_, [&] { value_ = std::move(newValue); });
    }

    // Calls `transform` with a copy of the value, stores its result and returns a copy
    // of what was stored, all under one hold of the lock. The lock is recursive, so the
    // transform may read wrappedValue(); a value it assigns is overwritten by its
    // result. If the transform throws, the value is left as it was.
    template <class F>
        requires std::convertible_to<std::invoke_result_t<F&, T>, T>
    T mutate(F&& transform) {
        return withLock(lock_, [&]() -> T {
            T copy = value_;
            T result = std::invoke(transform, std::move(copy));
            value_ = std::move(result);
            return value_;
        });
    }

    std::recursive_mutex& lock() const noexcept { return lock_; }

private:
    mutable std::recursive_mutex lock_;
    T value_;
};

}  // namespace vx
