#pragma once

#include <cstdint>
#include <string>

#include "events/CGEventFlags.hpp"
#include "keyboard/Keyboard.hpp"

namespace vx {

// The text a key shows as: its name from the display-name table; otherwise what it types with no
// modifier on the keyboard's current ASCII-capable layout, in upper case; empty when it types nothing
// or no layout is ASCII-capable. The layout is read anew on every call.
std::string keyName(std::uint16_t keyCode, const keyboard::Keyboard& keyboard);
// keyName on the X server's keyboard.
std::string keyName(std::uint16_t keyCode);
// True for the twenty function keys F1 to F20.
bool isFunctionKey(std::uint16_t keyCode);
// The symbols of the modifier flags that are set, in the order caps lock, help, control, option, shift,
// command; other flags show nothing.
std::string modifierSymbols(CGEventFlags flags);

}  // namespace vx
