#pragma once

#include <concepts>
#include <exception>
#include <string>
#include <vector>

namespace vx {

// Any request that can name its recognition languages (text_recognition/TextRecognitionRequest.hpp and its
// Tesseract form). A template, so that this layer, which the helper links, carries no recognition engine.
template <class Request>
concept NamesRecognitionLanguages = requires(const Request& request) {
    { request.supportedRecognitionLanguages() } -> std::convertible_to<std::vector<std::string>>;
};

// The request's languages, or none at all when it cannot tell (the failure is dropped).
template <NamesRecognitionLanguages Request>
std::vector<std::string> supportedRecognitionLanguagesOrEmpty(const Request& request) {
    try {
        return request.supportedRecognitionLanguages();
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace vx
