#pragma once

#include <ranges>
#include <string>
#include <unordered_set>
#include <vector>

#include "filetypes/UTType.hpp"

namespace vx {

// Each type's filename extensions in the database's order, type after type; repeats stay.
inline std::vector<std::string> filenameExtensions(const std::vector<UTType>& types) {
    std::vector<std::string> extensions;
    for (const UTType& type : types) {
        for (std::string& extension : type.filenameExtensions()) {
            extensions.push_back(std::move(extension));
        }
    }
    return extensions;
}

// Every filename extension of every type, each once.
template <std::ranges::input_range Types>
    requires std::convertible_to<std::ranges::range_reference_t<Types>, const UTType&>
std::unordered_set<std::string> filenameExtensionSet(const Types& types) {
    std::unordered_set<std::string> extensions;
    for (const UTType& type : types) {
        for (std::string& extension : type.filenameExtensions()) {
            extensions.insert(std::move(extension));
        }
    }
    return extensions;
}

}  // namespace vx
