/*
 * Turns an erased error back into a CGError, keeping any code of CGError's domain, named or not.
 */
#include "VXDependencies/CGError+Error.hpp"

#include <cstdint>
#include <limits>

namespace vx {

std::optional<CGError> cgError(const ErasedError& error) {
    const std::int64_t code = error.errorCode();
    // A code such as 2^31 would wrap when narrowed, so it gives none instead.
    if (error.errorDomain() != CGError::domain || code < std::numeric_limits<std::int32_t>::min() ||
        code > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return CGError(static_cast<std::int32_t>(code));
}

}  // namespace vx
