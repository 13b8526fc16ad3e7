#pragma once

#include <cstdint>
#include <span>

#include "plist/Value.hpp"

namespace vx::plist {

// Reads a property list in either form: bplist00 when the document starts so, XML otherwise. What writes
// property lists writes the binary form; this is for reading what people and other tools wrote.
// Throws ParseError.
Value readPropertyList(std::span<const std::uint8_t> bytes);

} // namespace vx::plist
