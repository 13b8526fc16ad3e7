#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plist/Value.hpp"

namespace vx::plist {

// A keyed archive: objects under string keys, kept as one binary property-list dictionary.
class KeyedCoder {
public:
    KeyedCoder() = default;

    // Reads an archive written by archivedData(). Throws ParseError when the bytes are not a property list
    // or not a dictionary at the top.
    static KeyedCoder fromArchivedData(std::span<const std::uint8_t> bytes);

    // Replaces what is under `key`.
    void encodeObject(Value object, std::string key);
    bool containsValue(std::string_view key) const { return entries_.find(key) != nullptr; }
    // The object under `key`, when there is one.
    const Value* decodeObject(std::string_view key) const { return entries_.find(key); }
    // The data object under `key`; none when there is nothing or an object of another kind.
    std::optional<Data> decodeData(std::string_view key) const;

    const Dictionary& entries() const { return entries_; }
    // Throws EncodingError when an object cannot be written.
    std::vector<std::uint8_t> archivedData() const;

private:
    explicit KeyedCoder(Dictionary entries) : entries_(std::move(entries)) {}
    Dictionary entries_;
};

} // namespace vx::plist
