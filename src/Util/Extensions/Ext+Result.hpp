#pragma once

#include <concepts>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include "Util/Extensions/ErasedError.hpp"

namespace vx {

// How the helpers below see a two-case result type. Specialise with
//   using Success = ...; using Failure = ...;
//   template <class U> using WithSuccess = ...;   (the same result type over U)
//   static R success(Success); static R failure(Failure);
//   static const Success* successValue(const R&); static const Failure* failureValue(const R&);
template <class R>
struct ResultTraits;

template <class R>
concept ResultType = requires(const R& result) {
    typename ResultTraits<R>::Success;
    typename ResultTraits<R>::Failure;
    { ResultTraits<R>::successValue(result) } -> std::convertible_to<const typename ResultTraits<R>::Success*>;
    { ResultTraits<R>::failureValue(result) } -> std::convertible_to<const typename ResultTraits<R>::Failure*>;
};

// Runs `body` once: its value becomes the success; whatever it throws becomes
// the failure after `mapError`, which takes the error as an ErasedError.
template <ResultType R, class MapError, class Body>
    requires std::is_invocable_r_v<typename ResultTraits<R>::Failure, MapError, const ErasedError&> &&
             std::is_invocable_r_v<typename ResultTraits<R>::Success, Body>
R resultCatching(MapError&& mapError, Body&& body) {
    using Traits = ResultTraits<R>;
    std::optional<typename Traits::Success> value;
    try {
        value.emplace(std::invoke(std::forward<Body>(body)));
    } catch (...) {
        return Traits::failure(std::invoke(std::forward<MapError>(mapError), ErasedError::current()));
    }
    return Traits::success(std::move(*value));
}

// A success goes through `transform`, which may throw (the error then becomes
// the failure after `mapError`); a failure passes through and nothing runs.
template <ResultType R, class Transform, class MapError,
          class U = std::decay_t<std::invoke_result_t<Transform, const typename ResultTraits<R>::Success&>>>
auto tryMap(const R& result, Transform&& transform, MapError&& mapError) ->
    typename ResultTraits<R>::template WithSuccess<U> {
    using Out = typename ResultTraits<R>::template WithSuccess<U>;
    if (const auto* success = ResultTraits<R>::successValue(result)) {
        return resultCatching<Out>(std::forward<MapError>(mapError),
                                   [&]() -> U { return std::invoke(std::forward<Transform>(transform), *success); });
    }
    return ResultTraits<Out>::failure(*ResultTraits<R>::failureValue(result));
}

}  // namespace vx
