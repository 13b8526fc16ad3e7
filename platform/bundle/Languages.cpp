/*
 * Turns the POSIX locale variables into an ordered list of wanted language codes, keeps one
 * process-wide current list, and picks a localisation from it. preferredLanguages builds the list
 * lazily and setPreferredLanguages replaces it, both through keepPreferred under preferredMutex.
 * The two validators limit which codes and table names may become folder and file names.
 */
#include "bundle/Languages.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace vx {

namespace {

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

// ll_CC.charset@modifier: "ll-CC" and "ll", or nothing for C, POSIX, empty and malformed entries.
void appendEntry(std::string_view entry, std::vector<std::string>& out) {
    // Cuts the modifier first, then the charset, so "de_AT.UTF-8@euro" becomes "de_AT", then
    // language "de" and country "AT", giving "de-AT" and "de".
    entry = entry.substr(0, entry.find('@'));
    entry = entry.substr(0, entry.find('.'));
    std::string_view language = entry.substr(0, entry.find('_'));
    if (language.size() < 2 || language.size() > 3 || !std::all_of(language.begin(), language.end(), isAsciiLetter)) {
        return;
    }
    std::string base;
    std::transform(language.begin(), language.end(), std::back_inserter(base), lower);
    if (language.size() == entry.size()) {
        out.push_back(base);
        return;
    }
    // Whatever follows the '_' is the country; an empty one ("de_") or one of another shape
    // ("de_at_x") drops the whole entry, not just the country.
    std::string_view country = entry.substr(language.size() + 1);
    bool letters = country.size() == 2 && std::all_of(country.begin(), country.end(), isAsciiLetter);
    bool digits = country.size() == 3 && std::all_of(country.begin(), country.end(), isAsciiDigit);
    if (!letters && !digits) {
        return;
    }
    std::string full = base + "-";
    std::transform(country.begin(), country.end(), std::back_inserter(full), upper);
    out.push_back(full);
    out.push_back(base);
}

// Every list the process has had stays alive, so a lookup may hold on to the one it read while another thread
// sets a new one; reading the current list is one atomic load.
std::mutex preferredMutex;
std::vector<std::unique_ptr<const std::vector<std::string>>> preferredLists;
std::atomic<const std::vector<std::string>*> preferred{nullptr};

// Must be called with preferredMutex held; the release store publishes the vector's contents to
// the acquire loads, and earlier lists are never freed, so references already handed out stay
// valid.
const std::vector<std::string>& keepPreferred(std::vector<std::string> languages) {
    preferredLists.push_back(std::make_unique<const std::vector<std::string>>(std::move(languages)));
    preferred.store(preferredLists.back().get(), std::memory_order_release);
    return *preferredLists.back();
}

}  // namespace

LanguageEnvironment LanguageEnvironment::current() {
    return {variable("LANGUAGE"), variable("LC_ALL"), variable("LC_MESSAGES"), variable("LANG")};
}

std::vector<std::string> wantedLanguages(const LanguageEnvironment& environment) {
    std::vector<std::string> out;
    if (environment.language) {
        std::string_view entries = *environment.language;
        // Looping while start <= size visits every field, empty ones included: "fr::de" gives
        // "fr", "", "de", and an empty LANGUAGE gives one empty entry; appendEntry drops the empty
        // ones.
        for (std::size_t start = 0; start <= entries.size();) {
            std::size_t end = std::min(entries.find(':', start), entries.size());
            appendEntry(entries.substr(start, end - start), out);
            start = end + 1;
        }
    }
    // Only the first non-empty one of the three counts, even when it yields nothing: LC_ALL=C ends
    // the search, so LANG is not read.
    for (const std::optional<std::string>* locale : {&environment.lcAll, &environment.lcMessages, &environment.lang}) {
        if (*locale && !(*locale)->empty()) {
            appendEntry(**locale, out);
            break;
        }
    }
    return out;
}

const std::vector<std::string>& preferredLanguages() {
    if (const std::vector<std::string>* current = preferred.load(std::memory_order_acquire)) {
        return *current;
    }
    std::lock_guard lock(preferredMutex);
    // Checked again under the lock, since another thread may have stored a list after the first
    // load; the environment is read only when none exists.
    if (const std::vector<std::string>* current = preferred.load(std::memory_order_acquire)) {
        return *current;
    }
    return keepPreferred(wantedLanguages(LanguageEnvironment::current()));
}

void setPreferredLanguages(std::vector<std::string> languages) {
    std::lock_guard lock(preferredMutex);
    keepPreferred(std::move(languages));
}

std::string chooseLanguage(const std::vector<std::string>& available, const std::vector<std::string>& wanted,
                           const std::string& developmentLanguage) {
    // Wanted order wins over available order, and matching is exact text, so "de-AT" does not
    // match "de_AT" or "de-at".
    for (const std::string& language : wanted) {
        if (std::find(available.begin(), available.end(), language) != available.end()) {
            return language;
        }
    }
    return developmentLanguage;
}

bool isValidLanguageCode(std::string_view code) {
    if (code.size() > 64) {
        return false;
    }
    std::size_t letters = 0;
    while (letters < code.size() && isAsciiLetter(code[letters])) {
        ++letters;
    }
    // The leading run of letters must be 2 or 3 long and be followed by the end or a separator:
    // "eng1" and "engl" fail, "en" and "en-US" pass.
    if (letters < 2 || letters > 3 || (letters < code.size() && code[letters] != '-' && code[letters] != '_')) {
        return false;
    }
    bool afterSeparator = false;
    // The rest begins at that separator; two separators in a row fail, as does a trailing one, so
    // "zh_Hant_TW" passes while "en--US" and "en-" fail.
    for (char c : code.substr(letters)) {
        if (c == '-' || c == '_') {
            if (afterSeparator) {
                return false;
            }
            afterSeparator = true;
        } else if (isAsciiLetter(c) || isAsciiDigit(c)) {
            afterSeparator = false;
        } else {
            return false;
        }
    }
    return !afterSeparator;
}

bool isValidTableName(std::string_view name) {
    // With no '.' or '/' allowed, a name stays within one path component.
    return !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](char c) {
        return isAsciiLetter(c) || isAsciiDigit(c) || c == '-' || c == '_';
    });
}

}  // namespace vx
