#include "text_recognition/TesseractTextRecognitionRequest.hpp"

#include <tesseract/baseapi.h>
#include <unicode/locid.h>

#include <algorithm>
#include <array>
#include <utility>

namespace vx {

namespace {

// Tesseract's own suffixes for scripts; other four-letter suffixes are ISO 15924 codes.
constexpr std::array<std::pair<std::string_view, std::string_view>, 2> scriptSuffixes = {{
    {"sim", "Hans"},
    {"tra", "Hant"},
}};

bool isLowerASCII(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= 'a' && c <= 'z'; });
}

}  // namespace

std::string languageTagOfTesseractData(std::string_view name) {
    const std::size_t underscore = name.find('_');
    const std::string_view base = name.substr(0, underscore);
    if (base == "osd" || base == "equ" || !isLowerASCII(base) || base.size() > 3) {
        return {};
    }
    // ICU's alias data gives the shortest code: "eng" to "en", "deu" and "ger" to "de", "chi" to "zh".
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::createCanonical(std::string(base).c_str());
    std::string tag = locale.toLanguageTag<std::string>(status);
    if (U_FAILURE(status) || tag.empty() || tag == "und") {
        return {};
    }
    if (underscore != std::string_view::npos) {
        std::string_view suffix = name.substr(underscore + 1);
        suffix = suffix.substr(0, suffix.find('_'));
        const auto known = std::ranges::find(scriptSuffixes, suffix, &std::pair<std::string_view, std::string_view>::first);
        if (known != scriptSuffixes.end()) {
            tag += "-" + std::string(known->second);
        } else if (suffix.size() == 4 && isLowerASCII(suffix)) {
            tag += "-" + std::string(1, static_cast<char>(suffix[0] - 'a' + 'A')) + std::string(suffix.substr(1));
        }
        // Other suffixes ("old", "vert") name variants of the same language.
    }
    return tag;
}

std::vector<std::string> TesseractTextRecognitionRequest::supportedRecognitionLanguages() const {
    tesseract::TessBaseAPI api;
    // The engine tells of missing data on stderr; here a missing language is an answer, not news.
    api.SetVariable("debug_file", "/dev/null");
    // Starting finds the data folder even when English, the language asked for, is not there;
    // the languages are what that folder holds, whichever they are.
    api.Init(nullptr, "eng");
    std::vector<std::string> names;
    api.GetAvailableLanguagesAsVector(&names);
    api.End();
    std::vector<std::string> tags;
    for (const std::string& name : names) {
        if (name.find('/') != std::string::npos) {
            continue;  // script models in subfolders
        }
        std::string tag = languageTagOfTesseractData(name);
        if (!tag.empty() && std::ranges::find(tags, tag) == tags.end()) {
            tags.push_back(std::move(tag));
        }
    }
    if (tags.empty()) {
        throw TextRecognitionError("text recognition: the engine cannot start (no language data found)");
    }
    return tags;
}

}  // namespace vx
