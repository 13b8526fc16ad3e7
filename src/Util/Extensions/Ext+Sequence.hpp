#pragma once

#include <cstddef>
#include <functional>
#include <iterator>
#include <optional>
#include <ranges>
#include <utility>
#include <vector>

namespace vx {

// Elements at even positions paired with those at odd positions; an odd count
// pairs the last element with none.
template <std::ranges::input_range Range>
auto pairs(Range&& range) {
    using T = std::ranges::range_value_t<Range>;
    std::vector<std::pair<T, std::optional<T>>> result;
    std::optional<T> pending;
    for (auto&& element : range) {
        if (pending) {
            result.emplace_back(std::move(*pending), std::optional<T>(std::forward<decltype(element)>(element)));
            pending.reset();
        } else {
            pending.emplace(std::forward<decltype(element)>(element));
        }
    }
    if (pending) {
        result.emplace_back(std::move(*pending), std::nullopt);
    }
    return result;
}

// One function from (T, S) to T: `first`, then each step in order, each
// receiving the call's first argument, the value so far and the call's second argument.
template <class T, class S>
std::function<T(T, S)> chained(std::function<T(T, S)> first, std::vector<std::function<T(T, T, S)>> steps) {
    return [first = std::move(first), steps = std::move(steps)](T input, S context) {
        T value = first(input, context);
        for (const auto& step : steps) {
            value = step(input, std::move(value), context);
        }
        return value;
    };
}

}  // namespace vx
