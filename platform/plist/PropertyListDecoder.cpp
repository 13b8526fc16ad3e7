/*
 * Parses property-list bytes for the decoder. Any ParseError becomes a dataCorrupted DecodingError
 * at the top-level path, with the parse message appended.
 */
#include "plist/PropertyListDecoder.hpp"

#include "plist/PropertyListReader.hpp"

namespace vx::plist {

Value PropertyListDecoder::parse(std::span<const std::uint8_t> bytes) {
    try {
        return readPropertyList(bytes);
    } catch (const ParseError& error) {
        throw DecodingError::dataCorrupted({}, std::string("The given data was not a valid property list. ") +
                                                   error.what());
    }
}

} // namespace vx::plist
