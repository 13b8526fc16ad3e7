#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vx::assets {

// Stops the process for a broken installation: one line "<location>: Fatal error: <message>" on stderr,
// then each of `details` on a line of its own, then abort().
[[noreturn]] void fatalError(std::string_view location, std::string_view message,
                             const std::vector<std::string>& details = {}) noexcept;

}  // namespace vx::assets
