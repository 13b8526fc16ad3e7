/*
 * Builds error metadata from a desensitizable error plus optional caller entries.
 */
#include "VortaLogging/DesensitizableError.hpp"

namespace vx {

logging::Metadata errorMetadata(const DesensitizableError& error, const std::optional<logging::Metadata>& metadata) {
    // For caller entries {"error": "timeout", "id": "7"}, the result is exactly those two entries.
    logging::Metadata result{{"error", error.desensitizedDescription()}};
    if (metadata) {
        for (const auto& [key, value] : *metadata) result.insert_or_assign(key, value);
    }
    return result;
}

logging::Metadata errorMetadata(const DesensitizableError& error, const logging::Metadata& metadata) {
    return errorMetadata(error, std::optional<logging::Metadata>(metadata));
}

// With no caller entries, the result holds only "error".
logging::Metadata errorMetadata(const DesensitizableError& error) { return errorMetadata(error, std::nullopt); }

}  // namespace vx
