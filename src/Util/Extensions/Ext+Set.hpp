#pragma once

#include <utility>
#include <vector>

namespace vx {

template <class Set>
concept InsertableSet = requires(Set& set, typename Set::value_type element) {
    typename Set::key_type;
    set.insert(std::move(element));
};

// Inserts in place (no change when the element is there) and returns the set.
template <InsertableSet Set>
Set& inserting(Set& set, typename Set::value_type element) {
    set.insert(std::move(element));
    return set;
}

// The set's elements as a list, in the set's own order.
template <InsertableSet Set>
std::vector<typename Set::value_type> array(const Set& set) {
    return std::vector<typename Set::value_type>(set.begin(), set.end());
}

}  // namespace vx
