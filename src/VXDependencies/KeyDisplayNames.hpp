#pragma once

#include <cstdint>
#include <string>

#include "events/CGEventFlags.hpp"

namespace vx {

// The text a key shows as: its name from the display-name table; empty for a key not in it.
std::string keyName(std::uint16_t keyCode);
// True for the twenty function keys F1 to F20.
bool isFunctionKey(std::uint16_t keyCode);
// The symbols of the modifier flags that are set, in the order caps lock, help, control, option, shift,
// command; other flags show nothing.
std::string modifierSymbols(CGEventFlags flags);

}  // namespace vx
