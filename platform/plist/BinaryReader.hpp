#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

#include "plist/Value.hpp"

namespace vx::plist {

// Limits shared by the reader and the writer, so that nothing is written that could not be read back.
inline constexpr std::size_t maxDocumentSize = 64u << 20;
inline constexpr std::size_t maxNesting = 512;
inline constexpr std::size_t maxValueCount = 1'000'000;
// Bytes of strings (keys too) and data once decoded, counted at every reference: a small document whose
// references share one large object would otherwise decode to gigabytes.
inline constexpr std::size_t maxDecodedBytes = 256u << 20;

// A document that is not a readable property list: what is wrong and at which byte offset.
class ParseError : public std::runtime_error {
public:
    ParseError(const std::string& what, std::uint64_t offset, const std::string& form = "bplist00");
    std::uint64_t offset() const { return offset_; }

private:
    std::uint64_t offset_;
};

// Reads a whole bplist00 document. Never reads outside `bytes`; throws ParseError, also for a document
// that decodes past maxValueCount values or maxDecodedBytes bytes.
Value readBinary(std::span<const std::uint8_t> bytes);

} // namespace vx::plist
