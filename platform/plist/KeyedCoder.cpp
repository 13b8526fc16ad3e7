/*
 * Loads and saves a keyed archive as a single binary property-list dictionary. fromArchivedData
 * parses the bytes and keeps the top dictionary, encodeObject sets entries in it, decodeData reads
 * only data-kind values, and archivedData writes the entries back.
 */
#include "plist/KeyedCoder.hpp"

#include <utility>

#include "plist/BinaryReader.hpp"
#include "plist/BinaryWriter.hpp"

namespace vx::plist {

KeyedCoder KeyedCoder::fromArchivedData(std::span<const std::uint8_t> bytes) {
    Value top = readBinary(bytes);
    Dictionary* entries = top.ifDictionary();
    if (entries == nullptr) {
        throw ParseError("the archive is not a dictionary", 0);
    }
    return KeyedCoder(std::move(*entries));
}

// set replaces a key that is already present in place, so that key keeps its position.
void KeyedCoder::encodeObject(Value object, std::string key) { entries_.set(std::move(key), std::move(object)); }

std::optional<Data> KeyedCoder::decodeData(std::string_view key) const {
    const Value* object = entries_.find(key);
    const Data* data = object != nullptr ? object->ifData() : nullptr;
    return data != nullptr ? std::optional<Data>(*data) : std::nullopt;
}

std::vector<std::uint8_t> KeyedCoder::archivedData() const { return writeBinary(entries_); }

} // namespace vx::plist
