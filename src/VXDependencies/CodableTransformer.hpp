#pragma once

#include <optional>
#include <span>
#include <string>

#include "data/Data.hpp"
#include "plist/Coder.hpp"
#include "plist/KeyedCoder.hpp"
#include "plist/PropertyListDecoder.hpp"
#include "plist/PropertyListEncoder.hpp"

namespace vx {

// Coded values as binary property lists.
namespace CodableTransformer {

// The value's binary property list. Throws plist::EncodingError.
template <plist::Codable T>
Data encoded(const T& value) {
    return plist::PropertyListEncoder().encode(value);
}

// Calls `completion` with the value's binary property list; when encoding fails it is not called.
template <plist::Codable T, class Completion>
void encode(const T& value, Completion&& completion) {
    std::optional<Data> data;
    try {
        data = encoded(value);
    } catch (const plist::EncodingError&) {
        return;
    }
    // Called outside the try, so the completion's own errors are not taken for an encoding failure.
    completion(std::move(*data));
}

// The value the property list holds; none when it is no property list or does not decode as T.
template <plist::Codable T>
std::optional<T> decode(std::span<const std::uint8_t> data) {
    try {
        return plist::PropertyListDecoder().decode<T>(data);
    } catch (const plist::DecodingError&) {
        return std::nullopt;
    }
}

}  // namespace CodableTransformer

// Stores the value's binary property list under `key` as one data object. A value that cannot be encoded
// throws the encoding error and leaves the key as it was, so an archive never comes out silently short.
template <plist::Codable T>
void encodeEncodable(plist::KeyedCoder& coder, const T& value, std::string key) {
    coder.encodeObject(plist::Value(CodableTransformer::encoded(value)), std::move(key));
}

// The value stored under `key` by encodeEncodable; none when there is no data object or it does not decode.
template <plist::Codable T>
std::optional<T> decodeDecodable(const plist::KeyedCoder& coder, std::string_view key) {
    const std::optional<Data> data = coder.decodeData(key);
    if (!data) {
        return std::nullopt;
    }
    return CodableTransformer::decode<T>(*data);
}

}  // namespace vx
