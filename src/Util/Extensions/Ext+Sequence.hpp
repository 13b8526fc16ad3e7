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
    auto it = std::ranges::begin(range);
    const auto last = std::ranges::end(range);
    while (it != last) {
        T even = *it;
        ++it;
        if (it == last) {
            result.emplace_back(std::move(even), std::nullopt);
            break;
        }
        result.emplace_back(std::move(even), std::optional<T>(*it));
        ++it;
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
