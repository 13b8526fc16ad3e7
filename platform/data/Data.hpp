#pragma once

#include <cstdint>
#include <vector>

namespace vx {

// Bytes in memory: file contents, compressed streams, serialised messages.
using Data = std::vector<std::uint8_t>;

}  // namespace vx
