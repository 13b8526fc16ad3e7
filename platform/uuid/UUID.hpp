#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vx {

// A universally unique identifier: sixteen bytes, shown in the standard upper-case text form.
class UUID {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    // All zero.
    constexpr UUID() = default;
    constexpr explicit UUID(const Bytes& bytes) : bytes_(bytes) {}

    // The standard form "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" (either case); none for any other text.
    static std::optional<UUID> fromString(std::string_view text);
    // A new random identifier (version 4).
    static UUID random();

    // Upper case, as the identifiers this system writes have always been.
    std::string uuidString() const;
    const Bytes& bytes() const { return bytes_; }

    friend bool operator==(const UUID&, const UUID&) = default;

private:
    Bytes bytes_{};
};

// Makes identifiers; swapped for a fixed one in tests.
using UUIDGenerator = std::function<UUID()>;

} // namespace vx

template <>
struct std::hash<vx::UUID> {
    std::size_t operator()(const vx::UUID& id) const noexcept {
        std::size_t hash = 0;
        for (const std::uint8_t byte : id.bytes()) {
            hash = hash * 131 + byte;
        }
        return hash;
    }
};
