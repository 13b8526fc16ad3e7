#pragma once

#include <functional>
#include <type_traits>
#include <utility>

namespace vx {

// Copy and change: returns a copy of `value` changed in place by `change`. If
// `change` throws, the copy is dropped and the exception passes on. For a
// shared object (a std::shared_ptr) the copy is a second reference, so the
// object itself changes and comes back.
template <class T, class F>
    requires std::is_copy_constructible_v<T> && std::is_invocable_v<F, T&>
T with(const T& value, F&& change) {
    T copy = value;
    std::invoke(std::forward<F>(change), copy);
    return copy;
}

}  // namespace vx
