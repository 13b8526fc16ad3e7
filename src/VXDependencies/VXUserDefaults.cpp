/*
 * Builds, from the three key-case lists, a table of each enumeration's cases and a parallel table
 * of their stored strings, and answers lookups from them. Each list macro expands twice, once per
 * table, so case i and string i always come from the same entry.
 */
#include "VXDependencies/VXUserDefaults.hpp"

#include <array>
#include <cstddef>

namespace vx::VXUserDefaults {

namespace {

#define VX_KEY_CASE(name, stored) Key::name,
#define VX_DEBUG_KEY_CASE(name, stored) DebugKey::name,
#define VX_OUTSIDE_KEY_CASE(name, stored) OutsideKey::name,
#define VX_STORED(name, stored) std::string_view(stored),

constexpr std::array keyCaseList{VX_USER_DEFAULTS_KEY_CASES(VX_KEY_CASE)};
constexpr std::array keyStrings{VX_USER_DEFAULTS_KEY_CASES(VX_STORED)};
constexpr std::array debugKeyCaseList{VX_USER_DEFAULTS_DEBUG_KEY_CASES(VX_DEBUG_KEY_CASE)};
constexpr std::array debugKeyStrings{VX_USER_DEFAULTS_DEBUG_KEY_CASES(VX_STORED)};
constexpr std::array outsideKeyCaseList{VX_USER_DEFAULTS_OUTSIDE_KEY_CASES(VX_OUTSIDE_KEY_CASE)};
constexpr std::array outsideKeyStrings{VX_USER_DEFAULTS_OUTSIDE_KEY_CASES(VX_STORED)};

#undef VX_KEY_CASE
#undef VX_DEBUG_KEY_CASE
#undef VX_OUTSIDE_KEY_CASE
#undef VX_STORED

// Cases are numbered from zero in declaration order, so a case indexes its own string.
template <class K, std::size_t N>
std::string_view stringOf(const std::array<std::string_view, N>& strings, K key) noexcept {
    const auto index = static_cast<std::size_t>(key);
    // An index past the table, from a value cast into the enumeration, gives an empty view instead
    // of reading outside the array.
    return index < N ? strings[index] : std::string_view();
}

}  // namespace

std::string_view storedString(Key key) noexcept { return stringOf(keyStrings, key); }
std::string_view storedString(DebugKey key) noexcept { return stringOf(debugKeyStrings, key); }
std::string_view storedString(OutsideKey key) noexcept { return stringOf(outsideKeyStrings, key); }

namespace detail {

// The spans view static arrays, so they stay valid for the whole program.
std::span<const Key> keyCases() noexcept { return keyCaseList; }
std::span<const DebugKey> debugKeyCases() noexcept { return debugKeyCaseList; }
std::span<const OutsideKey> outsideKeyCases() noexcept { return outsideKeyCaseList; }

}  // namespace detail

}  // namespace vx::VXUserDefaults
