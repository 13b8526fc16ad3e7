#pragma once

#include <string>
#include <vector>

#include "FuzzTarget.hpp"
#include "plist/BinaryReader.hpp"
#include "plist/BinaryWriter.hpp"
#include "plist/CodingError.hpp"

namespace vx::fuzz {

// What a reader accepted is writable ("accepted means writable") and reads back as the same value; the
// written bytes.
inline std::vector<std::uint8_t> writableAndReadsBack(const plist::Value& value) {
    std::vector<std::uint8_t> written;
    try {
        written = plist::writeBinary(value);
    } catch (const plist::EncodingError& error) {
        broken(std::string("an accepted document is not writable: ") + error.what());
    }
    check(plist::readBinary(written) == value, "the written document reads back as another value");
    return written;
}

}  // namespace vx::fuzz
