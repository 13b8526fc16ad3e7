#pragma once

#include <cstddef>
#include <functional>
#include <type_traits>
#include <utility>

namespace vx {

// A function of one argument of any type that ignores it and returns a copy of
// `value`, which it owns.
template <class T>
auto constant(T value) {
    return [value = std::move(value)](const auto&) -> T { return value; };
}

namespace detail {

// `before` and `after` are optional: nullptr, or an empty std::function, means absent.
template <class F, class... A>
void callIfPresent(const F& function, const A&... args) {
    if constexpr (!std::is_null_pointer_v<F>) {
        if constexpr (std::is_constructible_v<bool, const F&>) {
            if (!static_cast<bool>(function)) {
                return;
            }
        }
        std::invoke(function, args...);
    }
}

}  // namespace detail

// A function with the arguments of `main` that calls `before` with them, then
// `main`, then `after` with them and main's result, and returns that result.
// Serves one- and two-argument functions alike; owns all three.
template <class Main, class Before = std::nullptr_t, class After = std::nullptr_t>
auto compose(Main main, Before before = nullptr, After after = nullptr) {
    return [main = std::move(main), before = std::move(before), after = std::move(after)](const auto&... args) {
        detail::callIfPresent(before, args...);
        if constexpr (std::is_void_v<std::invoke_result_t<const Main&, decltype(args)...>>) {
            std::invoke(main, args...);
            detail::callIfPresent(after, args...);
        } else {
            auto result = std::invoke(main, args...);
            detail::callIfPresent(after, args..., result);
            return result;
        }
    };
}

// A function of A that calls `function` and then the function it returned.
template <class F>
auto flatten(F function) {
    return [function = std::move(function)](auto&& argument) {
        return std::invoke(std::invoke(function, std::forward<decltype(argument)>(argument)));
    };
}

}  // namespace vx
