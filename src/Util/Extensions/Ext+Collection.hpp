#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ranges>
#include <utility>
#include <vector>

namespace vx {

// (offset, element) pairs, offsets from 0, in the range's order.
template <std::ranges::input_range Range>
auto enumeratedArray(Range&& range) {
    std::vector<std::pair<std::size_t, std::ranges::range_value_t<Range>>> result;
    std::size_t offset = 0;
    for (auto&& element : range) {
        result.emplace_back(offset++, element);
    }
    return result;
}

template <std::ranges::range Collection>
bool isNotEmpty(const Collection& collection) {
    return !std::ranges::empty(collection);
}

// The element at `position`, or none when the position is outside 0 ..< size.
template <std::ranges::random_access_range Collection>
auto safeElement(const Collection& collection, std::int64_t position)
    -> std::optional<std::ranges::range_value_t<Collection>> {
    if (position < 0 || static_cast<std::uint64_t>(position) >= std::ranges::size(collection)) {
        return std::nullopt;
    }
    return std::ranges::begin(collection)[position];
}

// Stores `value` at `position` when both are there; never removes or appends.
template <std::ranges::random_access_range Collection>
void setSafeElement(Collection& collection, std::int64_t position,
                    std::optional<std::ranges::range_value_t<Collection>> value) {
    if (!value || position < 0 || static_cast<std::uint64_t>(position) >= std::ranges::size(collection)) {
        return;
    }
    std::ranges::begin(collection)[position] = std::move(*value);
}

template <std::ranges::range Collection>
bool isNilOrEmpty(const std::optional<Collection>& collection) {
    return !collection || std::ranges::empty(*collection);
}

template <std::ranges::range Collection>
bool isNotNilOrEmpty(const std::optional<Collection>& collection) {
    return !isNilOrEmpty(collection);
}

// None for no key; otherwise the map's own lookup. Any container with find() and mapped_type.
template <class Map>
    requires requires(const Map& map, const typename Map::key_type& key) {
        typename Map::mapped_type;
        map.find(key) == map.end();
    }
std::optional<typename Map::mapped_type> valueForOptionalKey(const Map& map,
                                                             const std::optional<typename Map::key_type>& key) {
    if (!key) {
        return std::nullopt;
    }
    const auto found = map.find(*key);
    if (found == map.end()) {
        return std::nullopt;
    }
    return found->second;
}

}  // namespace vx
