#pragma once

#include <unicode/locid.h>

namespace vx::testing {

// Makes ICU's default locale `identifier` while it lives, then puts the one before back.
class ScopedDefaultLocale {
public:
    explicit ScopedDefaultLocale(const char* identifier) : previous_(icu::Locale::getDefault()) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(identifier), status);
    }
    ~ScopedDefaultLocale() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(previous_, status);
    }
    ScopedDefaultLocale(const ScopedDefaultLocale&) = delete;
    ScopedDefaultLocale& operator=(const ScopedDefaultLocale&) = delete;

private:
    icu::Locale previous_;
};

}  // namespace vx::testing
