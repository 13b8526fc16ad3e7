#pragma once

#include <string>
#include <vector>

namespace vx {

// A request to recognise text in images; here only the languages it can recognise.
class TextRecognitionRequest {
public:
    virtual ~TextRecognitionRequest() = default;
    // BCP 47 tags ("en", "zh-Hans"). Throws when the engine cannot tell.
    virtual std::vector<std::string> supportedRecognitionLanguages() const = 0;
};

}  // namespace vx
