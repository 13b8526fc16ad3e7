#pragma once

#include <cstdint>
#include <span>

#include "plist/BinaryReader.hpp"
#include "plist/Value.hpp"

namespace vx::plist {

// Reads a whole XML property list, as plistutil and Python's plistlib write it: UTF-8, an optional
// declaration, doctype and comments, a <plist> element (or a bare value) holding one value. Values read as
// their binary forms read: <integer> from -2^63 to 2^64-1 (decimal, or hex after 0x), <real> including nan
// and inf, <date> as YYYY[-MM[-DD[THH[:MM[:SS]]]]]Z in UTC, <data> as base64 with white space anywhere.
// Text takes the five named entities, character references and CDATA; no other entity is expanded. Line ends
// in text read as LF (CR LF and a lone CR too), as XML reads them. A <real> past the range of a double reads
// as an infinity or a zero of its sign, by its value.
// The binary reader's limits hold: document size, nesting and value count. Never reads outside `bytes`;
// throws ParseError, whose offset is the byte where the fault was found.
Value readXml(std::span<const std::uint8_t> bytes);

} // namespace vx::plist
