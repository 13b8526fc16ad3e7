/*
 * Moves identifiers between libuuid's uuid_t and the Bytes array, copying byte by byte both ways;
 * libuuid does the parsing, formatting and random generation.
 */
#include "uuid/UUID.hpp"

#include <uuid/uuid.h>

namespace vx {

std::optional<UUID> UUID::fromString(std::string_view text) {
    // uuid_parse wants exactly the 36 characters, terminated.
    if (text.size() != 36) {
        return std::nullopt;
    }
    // The copy supplies the terminator a string_view lacks.
    const std::string terminated(text);
    uuid_t parsed;
    if (::uuid_parse(terminated.c_str(), parsed) != 0) {
        return std::nullopt;
    }
    Bytes bytes;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = parsed[i];
    }
    return UUID(bytes);
}

UUID UUID::random() {
    uuid_t raw;
    ::uuid_generate_random(raw);
    Bytes bytes;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = raw[i];
    }
    return UUID(bytes);
}

std::string UUID::uuidString() const {
    uuid_t raw;
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        raw[i] = bytes_[i];
    }
    // 36 characters plus the terminating NUL that uuid_unparse_upper writes.
    char text[37];
    ::uuid_unparse_upper(raw, text);
    return text;
}

} // namespace vx
