#pragma once

#include <cstdint>
#include <span>

#include "plist/BinaryReader.hpp"
#include "plist/Coder.hpp"

namespace vx::plist {

// A property list (binary or XML) to coded values.
class PropertyListDecoder {
public:
    // Throws DecodingError; a document that does not parse is dataCorrupted, naming the parse error.
    template <Codable T>
    T decode(std::span<const std::uint8_t> bytes) const {
        return decodeValue<T>(parse(bytes));
    }

private:
    static Value parse(std::span<const std::uint8_t> bytes);
};

} // namespace vx::plist
