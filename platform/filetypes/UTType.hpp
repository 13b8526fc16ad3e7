#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vx {

// A uniform type: a reverse-DNS identifier and, for concrete file formats, the
// MIME type that links it to the shared MIME database. Only the types the
// application names exist; two types are equal when their identifiers are.
class UTType {
public:
    static const UTType& plainText();
    static const UTType& html();
    static const UTType& pdf();
    static const UTType& wordDocument();
    static const UTType& presentation();
    static const UTType& png();
    static const UTType& jpeg();
    static const UTType& gif();
    static const UTType& tiff();
    static const UTType& bmp();
    // The general image type, which every image format conforms to; it has no MIME type.
    static const UTType& image();

    // Every type above, in that order.
    static const std::vector<UTType>& knownTypes();

    static std::optional<UTType> fromIdentifier(std::string_view identifier);
    static std::optional<UTType> fromMIMEType(std::string_view mimeType);

    const std::string& identifier() const { return identifier_; }
    const std::optional<std::string>& preferredMIMEType() const { return mimeType_; }

    // The filename extensions the shared MIME database gives the MIME type, in
    // its order (read afresh on each call); none for a type without MIME type.
    std::vector<std::string> filenameExtensions() const;

    friend bool operator==(const UTType& lhs, const UTType& rhs) { return lhs.identifier_ == rhs.identifier_; }

private:
    UTType(std::string identifier, std::optional<std::string> mimeType)
        : identifier_(std::move(identifier)), mimeType_(std::move(mimeType)) {}

    std::string identifier_;
    std::optional<std::string> mimeType_;
};

// Identifiers of items that are no file format of the table.
namespace UTTypeIdentifiers {
inline constexpr std::string_view folder = "public.folder";
inline constexpr std::string_view symbolicLink = "public.symlink";
// Any other bytes.
inline constexpr std::string_view data = "public.data";
}  // namespace UTTypeIdentifiers

}  // namespace vx

template <>
struct std::hash<vx::UTType> {
    std::size_t operator()(const vx::UTType& type) const noexcept {
        return std::hash<std::string>{}(type.identifier());
    }
};
