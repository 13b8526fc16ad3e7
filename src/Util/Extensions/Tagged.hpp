#pragma once

#include <compare>
#include <cstddef>
#include <functional>
#include <optional>
#include <ostream>
#include <type_traits>
#include <utility>

#include "Util/Extensions/RawRepresentable.hpp"

namespace vx {

// A raw value given a type of its own by a tag type that has no values, so that, for example, a port
// identifier cannot be passed where a port name is expected. It compares, hashes, prints and converts
// from its raw form exactly as the raw value does.
template <class Tag, class Raw>
struct Tagged {
    using RawValue = Raw;

    Raw rawValue{};

    Tagged() = default;
    explicit Tagged(Raw raw) noexcept(std::is_nothrow_move_constructible_v<Raw>) : rawValue(std::move(raw)) {}

    friend bool operator==(const Tagged&, const Tagged&) = default;
    friend auto operator<=>(const Tagged& a, const Tagged& b)
        requires std::three_way_comparable<Raw>
    {
        return a.rawValue <=> b.rawValue;
    }

    friend std::ostream& operator<<(std::ostream& out, const Tagged& value)
        requires requires(std::ostream& o, const Raw& r) { o << r; }
    {
        return out << value.rawValue;
    }
};

template <class Tag, class Raw>
struct RawValueTraits<Tagged<Tag, Raw>> {
    using RawValue = Raw;
    static RawValue rawValue(const Tagged<Tag, Raw>& value) { return value.rawValue; }
    // Every raw value is a valid tagged value.
    static std::optional<Tagged<Tag, Raw>> fromRawValue(const RawValue& raw) { return Tagged<Tag, Raw>(raw); }
};

}  // namespace vx

template <class Tag, class Raw>
struct std::hash<vx::Tagged<Tag, Raw>> {
    std::size_t operator()(const vx::Tagged<Tag, Raw>& value) const
        noexcept(noexcept(std::hash<Raw>{}(value.rawValue))) {
        return std::hash<Raw>{}(value.rawValue);
    }
};
