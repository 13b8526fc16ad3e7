#pragma once

#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

namespace vx::combine {

// A value behind its own recursive lock. Every read, replacement and change
// runs with the lock held, so a nested call from the same thread does not
// block. change() works on the stored value in place: a nested change made
// from inside the change function is therefore kept, not overwritten by a
// stale copy. A change function must not keep iterators across calls that
// may change the same box.
template <class Value>
class LockProtected {
public:
    template <class Producer>
        requires std::is_invocable_r_v<Value, Producer>
    explicit LockProtected(Producer&& produce) : value_(std::forward<Producer>(produce)()) {}

    LockProtected(const LockProtected&) = delete;
    LockProtected& operator=(const LockProtected&) = delete;

    // Calls `f` with the value (read-only) under the lock and returns its result.
    template <class F>
    decltype(auto) read(F&& f) const {
        std::lock_guard lock(mutex_);
        return std::forward<F>(f)(std::as_const(value_));
    }

    // Calls `f` with the whole value, changeable in place, under the lock.
    template <class F>
    decltype(auto) change(F&& f) {
        std::lock_guard lock(mutex_);
        return std::forward<F>(f)(value_);
    }

    void replace(Value newValue) {
        std::lock_guard lock(mutex_);
        Value old = std::exchange(value_, std::move(newValue));
        (void)old; // released while the lock is still held, like any other change
    }

    // A copy of the value, taken under the lock.
    Value uncheckedValue() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

    std::recursive_mutex& lock() const { return mutex_; }

private:
    // Declared first: the lock exists before the value is produced.
    mutable std::recursive_mutex mutex_;
    Value value_;
};

// The one way to give a lock-protected property its initial value: the
// producer runs exactly once, inside the new box's constructor, before anybody
// else can see the box.
template <class Producer>
auto lockProtectedBox(Producer&& produce) {
    using Value = std::decay_t<std::invoke_result_t<Producer>>;
    return std::make_shared<LockProtected<Value>>(std::forward<Producer>(produce));
}

} // namespace vx::combine
