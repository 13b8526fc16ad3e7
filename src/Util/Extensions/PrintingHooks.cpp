/*
 * Builds the redacted length text for UTF-8 and UTF-16 input. Each overload counts the text with
 * graphemeCount and appends that count to the redacted marker.
 */
#include "Util/Extensions/PrintingHooks.hpp"

#include "Util/Extensions/GraphemeCount.hpp"

namespace vx {

namespace {
// Only the count is shown, never the text itself.
std::string describeLength(std::size_t characters) {
    return std::string(redactedText) + ": String of length " + std::to_string(characters);
}
}  // namespace

std::string redactedTextDescription(std::string_view utf8) { return describeLength(graphemeCount(utf8)); }

std::string redactedTextDescription(std::u16string_view utf16) { return describeLength(graphemeCount(utf16)); }

}  // namespace vx
