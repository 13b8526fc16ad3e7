#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "text_recognition/TextRecognitionRequest.hpp"

namespace vx {

class TextRecognitionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Tesseract with the data it finds itself (TESSDATA_PREFIX, else its built-in folder).
class TesseractTextRecognitionRequest final : public TextRecognitionRequest {
public:
    // The languages of the installed data (every *.traineddata of the data folder), without
    // the pseudo-languages "osd" and "equ". Throws TextRecognitionError when there are none.
    // Tesseract's own messages are kept off stderr.
    std::vector<std::string> supportedRecognitionLanguages() const override;
};

// A Tesseract data name as a BCP 47 tag: "eng" is "en", "chi_sim" is "zh-Hans", "srp_latn"
// is "sr-Latn"; none for a pseudo-language or a name that is no language.
std::string languageTagOfTesseractData(std::string_view name);

}  // namespace vx
