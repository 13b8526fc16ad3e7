#pragma once

#include <ranges>
#include <vector>

namespace vx {

// Lists the cases of an enumeration, in declaration order. Specialise with
//   static std::vector<E> allCases();  (or any range of E)
template <class T>
struct CaseIterableTraits;

template <class T>
concept CaseIterable = requires {
    { CaseIterableTraits<T>::allCases() } -> std::ranges::forward_range;
};

template <CaseIterable T>
std::vector<T> allCases() {
    auto cases = CaseIterableTraits<T>::allCases();
    return std::vector<T>(std::ranges::begin(cases), std::ranges::end(cases));
}

}  // namespace vx
