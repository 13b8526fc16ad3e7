#pragma once

#include <cstdint>
#include <vector>

#include "plist/Value.hpp"

namespace vx::plist {

// Writes a bplist00 document in one fixed layout, byte for byte the layout of Python's
// plistlib.dumps(value, fmt=FMT_BINARY, sort_keys=False), except that reals are told apart by their bits:
// objects numbered depth first, a container before its contents, a dictionary's keys before its values;
// equal scalars written once; the smallest integer, offset and reference sizes.
// Throws EncodingError (invalidValue) for a string that is not valid UTF-8, and for a value the reader
// would refuse: nesting deeper than maxNesting, more than maxValueCount values or maxDecodedBytes of strings
// and data, more than maxDocumentSize bytes.
std::vector<std::uint8_t> writeBinary(const Value& value);
// The same for a dictionary at the top, without copying it into a Value.
std::vector<std::uint8_t> writeBinary(const Dictionary& dictionary);

} // namespace vx::plist
