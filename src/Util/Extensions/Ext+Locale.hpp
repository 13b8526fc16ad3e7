#pragma once

#include <unicode/uversion.h>

#include <memory>
#include <string>
#include <string_view>

U_NAMESPACE_BEGIN
class Locale;
U_NAMESPACE_END

namespace vx {

// Writing direction of a language's characters, as ICU's character orientation gives it.
enum class LanguageDirection { unknown, leftToRight, rightToLeft, topToBottom, bottomToTop };

// An ICU locale as a value.
class Locale {
public:
    // ICU's default locale, which it takes from the environment (LC_ALL, LC_MESSAGES, LANG).
    static Locale current();
    // "de_DE", "es_419", "" for the root locale.
    explicit Locale(std::string_view identifier);
    explicit Locale(const icu::Locale& locale);
    Locale(const Locale& other);
    Locale& operator=(const Locale& other);
    ~Locale();

    // The codes as ICU holds them; empty when the locale has none.
    std::string languageCode() const;
    std::string regionCode() const;
    std::string identifier() const;

    const icu::Locale& icuLocale() const noexcept { return *locale_; }

private:
    std::unique_ptr<icu::Locale> locale_;
};

// The region code upper-cased when it is two ASCII letters ("DE"); otherwise "" ("419", none).
std::string twoLetterRegionCode(const Locale& locale);

// The language code lower-cased when it is two ASCII letters ("de"); otherwise "en" ("gsw", none).
std::string twoLetterLanguageCode(const Locale& locale);

// The direction of the locale's language, or of "en" when it has none.
LanguageDirection characterDirection(const Locale& locale);

// A text's base writing direction; the values are the platform's.
enum class WritingDirection { leftToRight = 0, rightToLeft = 1 };

// The direction to set text in for `locale`. From feature level 13 on, the language with its
// script decides ("az_Arab" is right to left); below, the language code alone, "en" when the
// locale has none. ICU's character orientation is not used: its data gives left to right
// for "dv" and "az_Arab".
WritingDirection writingDirection(const Locale& locale, int featureLevel);

}  // namespace vx
