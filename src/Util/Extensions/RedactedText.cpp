#include "Util/Extensions/RedactedText.hpp"

#include "Util/Extensions/GraphemeCount.hpp"

namespace vx {

namespace {
std::string describeLength(std::size_t characters) {
    // Appended in place: GCC 12 warns falsely (-Warray-bounds) on a temporary string plus a literal.
    std::string text(redactedText);
    text += ": String of length ";
    text += std::to_string(characters);
    return text;
}
}  // namespace

std::string redactedTextDescription(std::string_view utf8) { return describeLength(graphemeCount(utf8)); }

std::string redactedTextDescription(std::u16string_view utf16) { return describeLength(graphemeCount(utf16)); }

}  // namespace vx
