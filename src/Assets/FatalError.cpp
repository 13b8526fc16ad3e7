/*
 * Reports a fatal installation error on stderr and aborts.
 */
#include "Assets/FatalError.hpp"

#include <cstdio>
#include <cstdlib>

namespace vx::assets {

void fatalError(std::string_view location, std::string_view message, const std::vector<std::string>& details) noexcept {
    // %.*s with an explicit length, as a string_view need not end in a null character.
    std::fprintf(stderr, "%.*s: Fatal error: %.*s\n", static_cast<int>(location.size()), location.data(),
                 static_cast<int>(message.size()), message.data());
    for (const std::string& line : details) {
        std::fprintf(stderr, "  %s\n", line.c_str());
    }
    // abort() gives no guarantee of flushing stdio buffers, so the message is flushed first.
    std::fflush(stderr);
    std::abort();
}

}  // namespace vx::assets
