/*
 * Backs SupportedUTIs with one static table of six entries, each pairing a case with its raw value
 * and the type identifiers that select it. Lookups by raw value and by identifier scan the table
 * in order and return the first match. rawValue() indexes the table by the case's enumerator
 * value, so the entry order must match the Case declaration. The URL helpers read the item's type
 * identifier resource and turn a filesystem error into empty text, which no entry lists.
 */
#include "Util/Extensions/SupportedUTIs.hpp"

#include <array>
#include <filesystem>

#include "files/FileSystem.hpp"

namespace vx {
namespace {

struct CaseEntry {
    SupportedUTIs::Case value;
    std::string_view rawValue;
    std::vector<std::string_view> typeIdentifiers;
};

// Built once on the first call. Entries run word=0 through image=5, which must keep step with Case
// because rawValue() indexes this array by static_cast<size_t>(case_).
const std::array<CaseEntry, 6>& table() {
    static const std::array<CaseEntry, 6> entries{{
        {SupportedUTIs::Case::word,
         "docx",
         {"org.openxmlformats.wordprocessingml.document",
          "com.microsoft.word.openxmlformats.wordprocessingml.document"}},
        {SupportedUTIs::Case::powerPoint,
         "pptx",
         {"org.openxmlformats.presentationml.presentation",
          "com.microsoft.powerpoint.openxmlformats.presentationml.presentation"}},
        {SupportedUTIs::Case::text,
         "txt",
         {"public.text", "public.plain-text", "public.utf8-plain-text", "public.utf16-external-plain-text",
          "public.utf16-plain-text"}},
        {SupportedUTIs::Case::html, "html", {"public.html"}},
        {SupportedUTIs::Case::pdf, "pdf", {"public.pdf", "com.adobe.pdf"}},
        {SupportedUTIs::Case::image, "image", {}},
    }};
    return entries;
}

// The item's type identifier, or the empty text when it cannot be read.
std::string typeIdentifier(const URL& url) {
    // Only filesystem_error is caught. A resource with no type identifier also yields empty text,
    // through value_or.
    try {
        return files::resourceValues(url, {URLResourceKey::typeIdentifierKey}).typeIdentifier.value_or("");
    } catch (const std::filesystem::filesystem_error&) {
        return "";
    }
}

}  // namespace

std::vector<SupportedUTIs> SupportedUTIs::allCases() {
    std::vector<SupportedUTIs> cases;
    for (const CaseEntry& entry : table()) {
        cases.emplace_back(entry.value);
    }
    return cases;
}

std::optional<SupportedUTIs> SupportedUTIs::fromRawValue(std::string_view rawValue) {
    for (const CaseEntry& entry : table()) {
        if (entry.rawValue == rawValue) {
            return SupportedUTIs(entry.value);
        }
    }
    return std::nullopt;
}

// For example, "com.adobe.pdf" is not found in the first four entries, matches in the fifth, and
// so returns pdf.
std::optional<SupportedUTIs> SupportedUTIs::fromTypeIdentifier(std::string_view typeIdentifier) {
    for (const CaseEntry& entry : table()) {
        for (std::string_view identifier : entry.typeIdentifiers) {
            if (identifier == typeIdentifier) {
                return SupportedUTIs(entry.value);
            }
        }
    }
    return std::nullopt;
}

std::optional<SupportedUTIs> SupportedUTIs::fromURL(const URL& url) { return fromTypeIdentifier(typeIdentifier(url)); }

// For example, Case::pdf has the value 4, which selects the fifth entry and gives "pdf".
std::string SupportedUTIs::rawValue() const { return std::string(table()[static_cast<std::size_t>(case_)].rawValue); }

bool isPDF(const URL& url) {
    // Checks the same two identifiers that the pdf table entry lists, so it agrees with fromURL
    // selecting pdf.
    std::string identifier = typeIdentifier(url);
    return identifier == "public.pdf" || identifier == "com.adobe.pdf";
}

// For example, a file named notes.md whose identifier is public.plain-text yields "txt". An
// unreadable identifier falls back to "md".
std::string supportedFileExtension(const URL& url) {
    if (std::optional<SupportedUTIs> supported = SupportedUTIs::fromURL(url)) {
        return supported->rawValue();
    }
    return url.pathExtension();
}

}  // namespace vx
