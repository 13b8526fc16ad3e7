/*
 * Builds the "Unimplemented: '<endpoint>'" text that serves both as the reported issue and as
 * UnimplementedError::what(), and reports it at the given source location.
 */
#include "dependencies/Unimplemented.hpp"

namespace vx::deps {

UnimplementedError::UnimplementedError(std::string endpoint)
    : endpoint_(std::move(endpoint)), message_(unimplementedMessage(endpoint_)) {}

std::string unimplementedMessage(std::string_view endpoint) {
    return "Unimplemented: '" + std::string(endpoint) + "'";
}

void reportUnimplemented(std::string_view endpoint, std::source_location where) {
    reportIssue(unimplementedMessage(endpoint), where);
}

}  // namespace vx::deps
