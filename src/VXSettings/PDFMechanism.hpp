#pragma once

#include <array>
#include <string_view>

#include "VXSettings/CodedCases.hpp"

namespace vx {

// How a PDF file is translated: as a document, or by taking its text into the text translator.
enum class PDFMechanism { documentTranslation, textTranslation };

template <>
struct CodedCases<PDFMechanism> {
    static constexpr std::string_view typeName = "PDFMechanism";
    static constexpr std::array<std::string_view, 2> names = {"documentTranslation", "textTranslation"};
};

}  // namespace vx
