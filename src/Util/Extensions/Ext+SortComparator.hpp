#pragma once

#include <compare>
#include <concepts>
#include <functional>
#include <utility>

namespace vx {

enum class SortOrder { forward, reverse };

// A comparator that carries its own sort order and compares two values.
template <class C>
concept SortComparator = std::copy_constructible<C> && requires(C& comparator) {
    { comparator.order } -> std::convertible_to<SortOrder>;
    comparator.order = SortOrder::reverse;
    typename C::Compared;
    requires requires(const typename C::Compared& a, const typename C::Compared& b) {
        { std::as_const(comparator).compare(a, b) } -> std::convertible_to<std::weak_ordering>;
    };
};

// A copy of the comparator that sorts in reverse; already reverse stays reverse.
template <SortComparator C>
C reversedOrder(const C& comparator) {
    C copy = comparator;
    copy.order = SortOrder::reverse;
    return copy;
}

// Compares by the values' own ordering, in the chosen order.
template <std::totally_ordered T>
struct ComparableComparator {
    using Compared = T;

    SortOrder order = SortOrder::forward;

    std::weak_ordering compare(const T& lhs, const T& rhs) const {
        std::weak_ordering forward = lhs < rhs   ? std::weak_ordering::less
                                     : rhs < lhs ? std::weak_ordering::greater
                                                 : std::weak_ordering::equivalent;
        return order == SortOrder::forward ? forward : 0 <=> forward;
    }

    // As a strict weak ordering for std::sort and friends.
    bool operator()(const T& lhs, const T& rhs) const { return compare(lhs, rhs) < 0; }
};

}  // namespace vx
