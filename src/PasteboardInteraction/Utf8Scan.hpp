#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

// Word-at-a-time tests for scanning long UTF-8 texts: a whole 8-byte word is skipped when
// none of its bytes can be what the caller looks for.
namespace vx::utf8scan {

inline constexpr std::uint64_t ones = ~std::uint64_t{0} / 255;
inline constexpr std::uint64_t highBits = ones * 0x80;

inline std::uint64_t load(const char* p) noexcept {
    std::uint64_t word = 0;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// Non-zero when some byte is below n (n <= 128); exact, as borrows start only at such a byte.
inline constexpr std::uint64_t hasLess(std::uint64_t x, std::uint64_t n) noexcept {
    return (x - ones * n) & ~x & highBits;
}

// Non-zero when some byte is above n (n <= 127).
inline constexpr std::uint64_t hasMore(std::uint64_t x, std::uint64_t n) noexcept {
    return ((x + ones * (127 - n)) | x) & highBits;
}

// True when every byte is printable ASCII other than the blank (0x21-0x7F).
inline bool isPlainAsciiWord(std::uint64_t word) noexcept {
    return (hasLess(word, 0x21) | (word & highBits)) == 0;
}

// True when every byte is an ASCII digit.
inline bool isAsciiDigitWord(std::uint64_t word) noexcept {
    return (hasLess(word, '0') | hasMore(word, '9')) == 0;
}

}  // namespace vx::utf8scan
