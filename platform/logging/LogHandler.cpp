/*
 * Default members of LogHandler. The log overload without a source works one out with folderOf and
 * forwards to the full overload. The metadata estimates read the metadata through the virtual
 * getter and turn any exception into 0 or false, so that their noexcept promise holds.
 */
#include "logging/LogHandler.hpp"

namespace vx::logging {

void LogHandler::log(LogLevel level, const std::string& message, const std::optional<Metadata>& metadata,
                     std::string_view file, std::string_view function, unsigned line) const {
    log(level, message, metadata, folderOf(file), file, function, line);
}

std::size_t LogHandler::metadataFootprint() const noexcept {
    try {
        return footprint(metadata());
    } catch (...) {
        return 0;  // out of memory for the copy: counted as nothing rather than failing the record
    }
}

bool LogHandler::metadataHoldsConvertible() const noexcept {
    try {
        return holdsConvertible(metadata());
    } catch (...) {
        return false;
    }
}

std::string_view folderOf(std::string_view file) noexcept {
    const auto last = file.rfind('/');
    // A slash at index 0 is caught here because last - 1 would wrap to npos, and that rfind would
    // find the same slash again. For example, "a/b/c.cpp" gives "b", while "/c.cpp" and "b/c.cpp"
    // give "n/a".
    if (last == std::string_view::npos || last == 0) return "n/a";
    const auto before = file.rfind('/', last - 1);
    if (before == std::string_view::npos) return "n/a";
    return file.substr(before + 1, last - before - 1);
}

}  // namespace vx::logging
