/*
 * Makes version 4 UUIDs from getrandom and prints them as 36 uppercase hex characters in
 * 8-4-4-4-12 groups.
 */
#include "Util/Extensions/HashableInstance.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace vx::detail {

std::array<std::uint8_t, 16> randomUUID() {
    std::array<std::uint8_t, 16> bytes{};
    std::size_t filled = 0;
    // getrandom may fill fewer bytes than asked or be interrupted, so the loop retries until all
    // 16 are set and fails only on other errors.
    while (filled < bytes.size()) {
        ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        filled += static_cast<std::size_t>(n);
    }
    // Sets the version nibble to 4 and the top two variant bits to 10, leaving 122 random bits.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    return bytes;
}

std::string uuidString(const std::array<std::uint8_t, 16>& uuid) {
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", uuid[0],
                  uuid[1], uuid[2], uuid[3], uuid[4], uuid[5], uuid[6], uuid[7], uuid[8], uuid[9], uuid[10], uuid[11],
                  uuid[12], uuid[13], uuid[14], uuid[15]);
    return text;
}

}  // namespace vx::detail
