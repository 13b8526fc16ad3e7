/*
 * Picks the reader by the first eight bytes: the binary magic goes to the binary reader, anything
 * else, shorter input included, to the XML reader.
 */
#include "plist/PropertyListReader.hpp"

#include <cstring>

#include "plist/BinaryReader.hpp"
#include "plist/XmlReader.hpp"

namespace vx::plist {

Value readPropertyList(std::span<const std::uint8_t> bytes) {
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), "bplist00", 8) == 0) {
        return readBinary(bytes);
    }
    return readXml(bytes);
}

} // namespace vx::plist
