#include "Util/Extensions/Ext+MainActor.hpp"

#include <cstdio>
#include <cstdlib>

namespace vx::detail {

// Reports a main-thread violation on stderr with file and line, flushing before abort so the line
// is not lost.
void failOffMainThread(const char* call, std::source_location where) noexcept {
    std::fprintf(stderr, "%s:%u: %s called off the main thread\n", where.file_name(),
                 static_cast<unsigned>(where.line()), call);
    std::fflush(stderr);
    std::abort();
}

}  // namespace vx::detail
