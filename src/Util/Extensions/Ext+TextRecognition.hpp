#pragma once

#include <string>
#include <vector>

#include "text_recognition/TextRecognitionRequest.hpp"

namespace vx {

// The request's languages, or none at all when it cannot tell (the failure is dropped).
inline std::vector<std::string> supportedRecognitionLanguagesOrEmpty(const TextRecognitionRequest& request) {
    try {
        return request.supportedRecognitionLanguages();
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace vx
