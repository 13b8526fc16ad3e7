/*
 * Wraps an ICU locale in a value type that owns a heap copy, and derives cased two-letter codes
 * and text directions from it. The direction queries pass a language string, not the wrapped
 * object, to ICU's C locale functions.
 */
#include "Util/Extensions/Ext+Locale.hpp"

#include <unicode/locid.h>
#include <unicode/uloc.h>

#include <algorithm>
#include <optional>

namespace vx {

namespace {

bool isASCIILetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Takes the code by value so it can be cased in place; any other length, or any byte that is not
// an ASCII letter, gives none.
std::optional<std::string> twoLetters(std::string code, char (*convert)(char)) {
    if (code.size() != 2 || !std::ranges::all_of(code, isASCIILetter)) {
        return std::nullopt;
    }
    std::ranges::transform(code, code.begin(), convert);
    return code;
}

// ASCII-only case mapping, independent of the C locale, used only after every byte was checked to
// be a letter.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

Locale Locale::current() { return Locale(icu::Locale::getDefault()); }

Locale::Locale(std::string_view identifier) : locale_(std::make_unique<icu::Locale>(std::string(identifier).c_str())) {}

Locale::Locale(const icu::Locale& locale) : locale_(std::make_unique<icu::Locale>(locale)) {}

Locale::Locale(const Locale& other) : locale_(std::make_unique<icu::Locale>(*other.locale_)) {}

// Assigns through the owned ICU object, keeping its allocation rather than making a new one.
Locale& Locale::operator=(const Locale& other) {
    *locale_ = *other.locale_;
    return *this;
}

Locale::~Locale() = default;

std::string Locale::languageCode() const { return locale_->getLanguage(); }
std::string Locale::regionCode() const { return locale_->getCountry(); }
std::string Locale::identifier() const { return locale_->getName(); }

std::string twoLetterRegionCode(const Locale& locale) {
    return twoLetters(locale.regionCode(), upper).value_or("");
}

std::string twoLetterLanguageCode(const Locale& locale) {
    // Unlike the region, an unusable language code falls back to "en" rather than to empty.
    return twoLetters(locale.languageCode(), lower).value_or("en");
}

LanguageDirection characterDirection(const Locale& locale) {
    std::string language = locale.languageCode();
    if (language.empty()) {
        language = "en";
    }
    // The status must start at U_ZERO_ERROR, because ICU functions do nothing when handed a status
    // that already records a failure.
    UErrorCode status = U_ZERO_ERROR;
    const ULayoutType layout = uloc_getCharacterOrientation(language.c_str(), &status);
    if (U_FAILURE(status)) {
        return LanguageDirection::unknown;
    }
    switch (layout) {
        case ULOC_LAYOUT_LTR:
            return LanguageDirection::leftToRight;
        case ULOC_LAYOUT_RTL:
            return LanguageDirection::rightToLeft;
        case ULOC_LAYOUT_TTB:
            return LanguageDirection::topToBottom;
        case ULOC_LAYOUT_BTT:
            return LanguageDirection::bottomToTop;
        default:
            return LanguageDirection::unknown;
    }
}

WritingDirection writingDirection(const Locale& locale, int featureLevel) {
    std::string language = locale.languageCode();
    // From level 13 an empty language becomes "und" so that a script alone still decides, e.g.
    // script Arab gives "und_Arab"; below level 13 the script is ignored.
    if (featureLevel >= 13) {
        const std::string script = locale.icuLocale().getScript();
        if (language.empty()) {
            language = "und";
        }
        if (!script.empty()) {
            language += "_" + script;
        }
    } else if (language.empty()) {
        language = "en";
    }
    return uloc_isRightToLeft(language.c_str()) ? WritingDirection::rightToLeft : WritingDirection::leftToRight;
}

}  // namespace vx
