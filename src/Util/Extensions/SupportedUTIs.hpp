#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Util/Extensions/CaseIterable.hpp"
#include "Util/Extensions/RawRepresentable.hpp"
#include "url/URL.hpp"

namespace vx {

// The kinds of document the application accepts, recognised from a file's
// uniform type identifier.
class SupportedUTIs {
public:
    enum class Case { word, powerPoint, text, html, pdf, image };

    static const SupportedUTIs word;
    static const SupportedUTIs powerPoint;
    static const SupportedUTIs text;
    static const SupportedUTIs html;
    static const SupportedUTIs pdf;
    // Reached only through its raw value: no type identifier selects it.
    static const SupportedUTIs image;

    constexpr explicit SupportedUTIs(Case value) : case_(value) {}

    // The six cases in order.
    static std::vector<SupportedUTIs> allCases();

    // The case whose raw value is exactly `rawValue`.
    static std::optional<SupportedUTIs> fromRawValue(std::string_view rawValue);
    // The first case, in order, that lists the identifier (compared exactly).
    static std::optional<SupportedUTIs> fromTypeIdentifier(std::string_view typeIdentifier);
    // By the item's type identifier resource value; an unreadable one selects nothing.
    static std::optional<SupportedUTIs> fromURL(const URL& url);

    Case caseValue() const { return case_; }
    std::string rawValue() const;

    friend bool operator==(const SupportedUTIs& lhs, const SupportedUTIs& rhs) { return lhs.case_ == rhs.case_; }

private:
    Case case_;
};

inline constexpr SupportedUTIs SupportedUTIs::word{Case::word};
inline constexpr SupportedUTIs SupportedUTIs::powerPoint{Case::powerPoint};
inline constexpr SupportedUTIs SupportedUTIs::text{Case::text};
inline constexpr SupportedUTIs SupportedUTIs::html{Case::html};
inline constexpr SupportedUTIs SupportedUTIs::pdf{Case::pdf};
inline constexpr SupportedUTIs SupportedUTIs::image{Case::image};

template <>
struct CaseIterableTraits<SupportedUTIs> {
    static std::vector<SupportedUTIs> allCases() { return SupportedUTIs::allCases(); }
};

template <>
struct RawValueTraits<SupportedUTIs> {
    using RawValue = std::string;
    static std::string rawValue(const SupportedUTIs& value) { return value.rawValue(); }
    static std::optional<SupportedUTIs> fromRawValue(const std::string& raw) {
        return SupportedUTIs::fromRawValue(raw);
    }
};

// The URL's type identifier resource value is a PDF's.
bool isPDF(const URL& url);

// The raw value of the document kind the URL's type identifier selects, else
// (the image kind is never selected) the URL's own path extension, possibly empty.
std::string supportedFileExtension(const URL& url);

}  // namespace vx

// Hashed through the raw value, as equality goes.
template <>
struct std::hash<vx::SupportedUTIs> {
    std::size_t operator()(const vx::SupportedUTIs& value) const noexcept {
        return std::hash<std::string>{}(value.rawValue());
    }
};
