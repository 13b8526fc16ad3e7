#pragma once

#include "pasteboard/Pasteboard.hpp"

namespace vx {

// The pasteboard the extraction reads. The system pasteboard of the platform layer conforms
// with its own members (string, types, pasteboardItems, changeCount) and nothing added, and
// any other implementation, such as the in-memory one of the tests, can stand in for it.
using PasteboardProtocol = vx::pasteboard::Pasteboard;

}  // namespace vx
