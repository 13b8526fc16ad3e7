/*
 * Holds a fixed table of known types, each an identifier with at most one MIME type. The table is
 * built once, on first use, as a function-local static. The named accessors return entries by
 * position, and lookups scan the table in order. Extensions are not stored; they are read from the
 * MIME database on each call.
 */
#include "filetypes/UTType.hpp"

#include <algorithm>

#include "filetypes/MIMEDatabase.hpp"

namespace vx {

// Accessors index this table by position, so inserting or reordering entries changes what they
// return.
const std::vector<UTType>& UTType::knownTypes() {
    static const std::vector<UTType> types{
        UTType("public.plain-text", "text/plain"),
        UTType("public.html", "text/html"),
        UTType("com.adobe.pdf", "application/pdf"),
        UTType("org.openxmlformats.wordprocessingml.document",
               "application/vnd.openxmlformats-officedocument.wordprocessingml.document"),
        UTType("org.openxmlformats.presentationml.presentation",
               "application/vnd.openxmlformats-officedocument.presentationml.presentation"),
        UTType("public.png", "image/png"),
        UTType("public.jpeg", "image/jpeg"),
        UTType("com.compuserve.gif", "image/gif"),
        UTType("public.tiff", "image/tiff"),
        UTType("com.microsoft.bmp", "image/bmp"),
        UTType("public.image", std::nullopt),
    };
    return types;
}

// Each returns a reference into the static table, valid for the rest of the program.
const UTType& UTType::plainText() { return knownTypes()[0]; }
const UTType& UTType::html() { return knownTypes()[1]; }
const UTType& UTType::pdf() { return knownTypes()[2]; }
const UTType& UTType::wordDocument() { return knownTypes()[3]; }
const UTType& UTType::presentation() { return knownTypes()[4]; }
const UTType& UTType::png() { return knownTypes()[5]; }
const UTType& UTType::jpeg() { return knownTypes()[6]; }
const UTType& UTType::gif() { return knownTypes()[7]; }
const UTType& UTType::tiff() { return knownTypes()[8]; }
const UTType& UTType::bmp() { return knownTypes()[9]; }
const UTType& UTType::image() { return knownTypes()[10]; }

std::optional<UTType> UTType::fromIdentifier(std::string_view identifier) {
    const std::vector<UTType>& types = knownTypes();
    // The comparison is exact and case-sensitive; the match is returned as a copy.
    auto found = std::ranges::find(types, identifier, &UTType::identifier_);
    return found == types.end() ? std::nullopt : std::optional<UTType>(*found);
}

std::optional<UTType> UTType::fromMIMEType(std::string_view mimeType) {
    const std::vector<UTType>& types = knownTypes();
    // An empty MIME type never equals a string, so public.image is never found this way; among
    // duplicates, the first wins.
    auto found = std::ranges::find_if(types, [&](const UTType& type) { return type.mimeType_ == mimeType; });
    return found == types.end() ? std::nullopt : std::optional<UTType>(*found);
}

std::vector<std::string> UTType::filenameExtensions() const {
    // A type with no MIME type, such as image(), has no extensions.
    if (!mimeType_) {
        return {};
    }
    return filetypes::filenameExtensionsForMIMEType(*mimeType_);
}

}  // namespace vx
