#pragma once

#include <concepts>
#include <functional>
#include <type_traits>
#include <utility>

#include "dependencies/DependencyScope.hpp"
#include "dependencies/DependencyValues.hpp"

namespace vx::deps {

// Runs `operation` on the calling thread with exactly `values` in force, and returns its
// result. This is how work that hops threads keeps the values of the code that sent it:
// take DependencyValues::current() before the hop, pass it here after.
template <class Operation>
    requires std::invocable<Operation&>
decltype(auto) withDependencies(DependencyValues values, Operation&& operation) {
    DependencyScope scope(std::move(values));
    return std::invoke(operation);
}

// Runs `operation` with `values` changed by `update` in force on the calling thread.
template <class Update, class Operation>
    requires std::invocable<Update&, DependencyValues&> && std::invocable<Operation&>
decltype(auto) withDependencies(DependencyValues values, Update&& update, Operation&& operation) {
    std::invoke(update, values);
    DependencyScope scope(std::move(values));
    return std::invoke(operation);
}

// Runs `operation` with the calling thread's current values changed by `update`; the
// change ends when `operation` returns or throws. Scopes nest: an inner update starts
// from the outer scope's values.
//
//   withDependencies([&](DependencyValues& values) { values.set<GlobalSchedulerKey>(test); },
//                    [&] { runCode(); });
template <class Update, class Operation>
    requires std::invocable<Update&, DependencyValues&> && std::invocable<Operation&>
decltype(auto) withDependencies(Update&& update, Operation&& operation) {
    return withDependencies(DependencyValues::current(), std::forward<Update>(update),
                            std::forward<Operation>(operation));
}

// Wraps `function` so that, wherever and whenever it is called, it runs with the values
// in force on the calling thread now, e.g. queue.async(deps::propagating(work)).
template <class Function>
auto propagating(Function function) {
    return [values = DependencyValues::current(),
            function = std::move(function)](auto&&... arguments) mutable -> decltype(auto) {
        DependencyScope scope(values);
        return std::invoke(function, std::forward<decltype(arguments)>(arguments)...);
    };
}

}  // namespace vx::deps
