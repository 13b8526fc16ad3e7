#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "plist/Value.hpp"

namespace vx::defaults::detail {

// What the bytes of a suite file hold: its dictionary, or why it does not load. A suite loads only when the
// writer could write it back as it is ("accepted means writable"): one that reads but could not be written
// (an XML suite whose strings grow as UTF-16, a binary one whose shared containers grow when written out)
// would otherwise make every later write of the suite fail, and every change after it live in memory only.
struct LoadedSuite {
    std::optional<plist::Dictionary> dictionary;
    std::string reason; // when there is no dictionary
};

LoadedSuite loadSuite(std::span<const std::uint8_t> bytes);

} // namespace vx::defaults::detail
