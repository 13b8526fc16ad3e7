#pragma once

#include <cstdint>
#include <vector>

#include "plist/BinaryWriter.hpp"
#include "plist/Coder.hpp"

namespace vx::plist {

// Coded values to bplist00. As on the platform, the top level must be an array or a dictionary.
class PropertyListEncoder {
public:
    // Throws EncodingError (invalidValue).
    template <Codable T>
    std::vector<std::uint8_t> encode(const T& value) const {
        const Value tree = encodeValue(value);
        if (tree.kind() != Kind::array && tree.kind() != Kind::dictionary) {
            throw EncodingError(typeName<T>(), {},
                                "Top-level " + typeName<T>() + " encoded as " + std::string(kindName(tree.kind())) +
                                    " property list fragment.");
        }
        return writeBinary(tree);
    }
};

} // namespace vx::plist
