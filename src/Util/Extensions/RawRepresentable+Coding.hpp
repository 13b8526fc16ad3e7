/*
 * Codes any raw-representable type through the coding of its raw value. Encoding writes the raw
 * value. Decoding reads a raw value and maps it back through fromRawValue. When no case matches,
 * it throws a data-corrupted error that names both types and the coding path.
 */
#pragma once

#include <concepts>
#include <string>
#include <type_traits>

#include "Util/Extensions/RawRepresentable.hpp"
#include "plist/Coder.hpp"

namespace vx::plist {

// A raw-representable value is coded as its raw value; a raw value that names no case does not decode.
template <RawRepresentable T>
    requires Codable<RawValueOf<T>>
struct Coding<T> {
    static void encode(const T& value, Encoder& encoder) {
        Coding<RawValueOf<T>>::encode(vx::rawValue(value), encoder);
    }

    static T decode(Decoder& decoder) {
        const RawValueOf<T> raw = Coding<RawValueOf<T>>::decode(decoder);
        if (std::optional<T> value = vx::fromRawValue<T>(raw)) {
            return std::move(*value);
        }
        // The bad raw value is shown in the message only when it is arithmetic (printed bare) or
        // convertible to a string (printed in quotes). For any other raw type the message ends at
        // "value". For example, an int raw of 7 ends the message with " value 7".
        std::string shown;
        if constexpr (std::is_arithmetic_v<RawValueOf<T>>) {
            shown = " " + std::to_string(raw);
        } else if constexpr (std::convertible_to<const RawValueOf<T>&, std::string>) {
            shown = " \"" + std::string(raw) + "\"";
        }
        throw DecodingError::dataCorrupted(decoder.codingPath(), "Cannot initialize " + typeName<T>() +
                                                                     " from invalid " + typeName<RawValueOf<T>>() +
                                                                     " value" + shown);
    }
};

} // namespace vx::plist
