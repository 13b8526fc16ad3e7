/*
 * Reports lock misuse on standard error, then aborts the process.
 */
#include "Util/Extensions/UnfairLock.hpp"

#include <cstdio>
#include <cstdlib>

namespace vx {

void UnfairLock::misuse(const char* what) noexcept {
    std::fprintf(stderr, "UnfairLock: %s\n", what);
    std::abort();
}

}  // namespace vx
