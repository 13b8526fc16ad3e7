#pragma once

#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace vx::plist {

// One step of a coding path: a dictionary key, or an array index (written "Index N").
struct CodingKey {
    std::string stringValue;
    std::optional<int> intValue;

    static CodingKey index(int index);
    friend bool operator==(const CodingKey&, const CodingKey&) = default;
};

using CodingPath = std::vector<CodingKey>;

// "alwaysUse/_0/Index 2"; "(top level)" for the empty path.
std::string describe(const CodingPath& path);

// A value that cannot be encoded.
class EncodingError : public std::exception {
public:
    enum class Kind { invalidValue };

    EncodingError(std::string valueType, CodingPath codingPath, std::string debugDescription);

    Kind kind() const { return Kind::invalidValue; }
    const std::string& valueType() const { return valueType_; }
    const CodingPath& codingPath() const { return codingPath_; }
    const std::string& debugDescription() const { return debugDescription_; }
    const char* what() const noexcept override { return what_.c_str(); }

    // The same error one step further down, as it travels out of a container.
    EncodingError under(CodingKey key) const;

private:
    std::string valueType_;
    CodingPath codingPath_;
    std::string debugDescription_;
    std::string what_;
};

// A value that cannot be decoded into the asked type.
class DecodingError : public std::exception {
public:
    enum class Kind { typeMismatch, valueNotFound, keyNotFound, dataCorrupted };

    static DecodingError typeMismatch(std::string type, CodingPath codingPath, std::string debugDescription);
    static DecodingError valueNotFound(std::string type, CodingPath codingPath, std::string debugDescription);
    static DecodingError keyNotFound(CodingKey key, CodingPath codingPath, std::string debugDescription);
    static DecodingError dataCorrupted(CodingPath codingPath, std::string debugDescription);

    Kind kind() const { return kind_; }
    // The asked type, for typeMismatch and valueNotFound.
    const std::string& type() const { return type_; }
    // The missing key, for keyNotFound.
    const std::optional<CodingKey>& key() const { return key_; }
    const CodingPath& codingPath() const { return codingPath_; }
    const std::string& debugDescription() const { return debugDescription_; }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    DecodingError(Kind kind, std::string type, std::optional<CodingKey> key, CodingPath codingPath,
                  std::string debugDescription);

    Kind kind_;
    std::string type_;
    std::optional<CodingKey> key_;
    CodingPath codingPath_;
    std::string debugDescription_;
    std::string what_;
};

} // namespace vx::plist
