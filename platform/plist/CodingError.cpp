/*
 * Builds the coder's error values and the text they report. Each error keeps its kind, type or
 * key, path and description, and formats its one-line message, "kind at path: description", once
 * at construction, with describe rendering the path.
 */
#include "plist/CodingError.hpp"

#include <utility>

namespace vx::plist {

namespace {

// The fallback covers a kind outside the four enumerators.
std::string_view kindName(DecodingError::Kind kind) {
    switch (kind) {
    case DecodingError::Kind::typeMismatch: return "typeMismatch";
    case DecodingError::Kind::valueNotFound: return "valueNotFound";
    case DecodingError::Kind::keyNotFound: return "keyNotFound";
    case DecodingError::Kind::dataCorrupted: return "dataCorrupted";
    }
    return "decodingError";
}

} // namespace

// Index 3 becomes key text "Index 3" with integer value 3.
CodingKey CodingKey::index(int index) { return CodingKey{"Index " + std::to_string(index), index}; }

// Joins the keys' text with '/': key "items" then index 0 reads "items/Index 0"; an empty path
// reads "(top level)".
std::string describe(const CodingPath& path) {
    if (path.empty()) {
        return "(top level)";
    }
    std::string out;
    for (const CodingKey& key : path) {
        if (!out.empty()) {
            out += '/';
        }
        out += key.stringValue;
    }
    return out;
}

// The message reads the members, not the moved-from parameters, so codingPath_ and
// debugDescription_ must be initialized before what_.
EncodingError::EncodingError(std::string valueType, CodingPath codingPath, std::string debugDescription)
    : valueType_(std::move(valueType)), codingPath_(std::move(codingPath)),
      debugDescription_(std::move(debugDescription)),
      what_("invalidValue at " + describe(codingPath_) + ": " + debugDescription_) {}

// Puts key in front of the path and builds a fresh error, so the message is recomputed with the
// longer path; this error is unchanged.
EncodingError EncodingError::under(CodingKey key) const {
    CodingPath path = codingPath_;
    path.insert(path.begin(), std::move(key));
    return EncodingError(valueType_, std::move(path), debugDescription_);
}

DecodingError::DecodingError(Kind kind, std::string type, std::optional<CodingKey> key, CodingPath codingPath,
                             std::string debugDescription)
    : kind_(kind), type_(std::move(type)), key_(std::move(key)), codingPath_(std::move(codingPath)),
      debugDescription_(std::move(debugDescription)) {
    what_ = std::string(kindName(kind_)) + " at " + describe(codingPath_) + ": " + debugDescription_;
}

DecodingError DecodingError::typeMismatch(std::string type, CodingPath codingPath, std::string debugDescription) {
    return DecodingError(Kind::typeMismatch, std::move(type), std::nullopt, std::move(codingPath),
                         std::move(debugDescription));
}

DecodingError DecodingError::valueNotFound(std::string type, CodingPath codingPath, std::string debugDescription) {
    return DecodingError(Kind::valueNotFound, std::move(type), std::nullopt, std::move(codingPath),
                         std::move(debugDescription));
}

// keyNotFound carries the missing key and no type; dataCorrupted carries neither.
DecodingError DecodingError::keyNotFound(CodingKey key, CodingPath codingPath, std::string debugDescription) {
    return DecodingError(Kind::keyNotFound, {}, std::move(key), std::move(codingPath), std::move(debugDescription));
}

DecodingError DecodingError::dataCorrupted(CodingPath codingPath, std::string debugDescription) {
    return DecodingError(Kind::dataCorrupted, {}, std::nullopt, std::move(codingPath), std::move(debugDescription));
}

} // namespace vx::plist
