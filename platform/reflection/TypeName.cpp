/*
 * Reduces a compiler's spelling of a type to its bare name, and joins argument names with commas.
 */
#include "reflection/TypeName.hpp"

namespace vx::reflection::detail {

std::string plainName(std::string_view spelling) {
    // Cutting at the first '<' keeps any "::" inside the template arguments out of the search, so
    // "ns::Outer::Box<int>" becomes "Box".
    std::string_view base = spelling.substr(0, spelling.find('<'));
    std::string_view::size_type scope = base.rfind("::");
    if (scope != std::string_view::npos) {
        base.remove_prefix(scope + 2);
    }
    return std::string(base);
}

std::string joinArguments(std::initializer_list<std::string> names) {
    std::string joined;
    for (const std::string& name : names) {
        // The separator goes only between names, so an empty list gives "".
        if (!joined.empty()) {
            joined += ", ";
        }
        joined += name;
    }
    return joined;
}

}  // namespace vx::reflection::detail
