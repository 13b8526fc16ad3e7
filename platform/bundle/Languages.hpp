#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// The environment variables that name the user's languages.
struct LanguageEnvironment {
    std::optional<std::string> language;    // LANGUAGE
    std::optional<std::string> lcAll;       // LC_ALL
    std::optional<std::string> lcMessages;  // LC_MESSAGES
    std::optional<std::string> lang;        // LANG

    static LanguageEnvironment current();
};

// The wanted language codes, in order: each entry of LANGUAGE (split at ':'), then the first that is set of
// LC_ALL, LC_MESSAGES and LANG. An entry ll_CC.charset@modifier yields "ll-CC", then "ll". "C", "POSIX", empty
// and malformed entries are skipped: ll is 2-3 ASCII letters, CC 2 letters or 3 digits.
std::vector<std::string> wantedLanguages(const LanguageEnvironment& environment);

// The process's wanted languages: read from the environment once, at the first call. The list stays valid
// for the life of the process; a new list is a new object.
const std::vector<std::string>& preferredLanguages();
// Replaces them, for tests; lookups after the call follow the new list.
void setPreferredLanguages(std::vector<std::string> languages);

// The first wanted language among `available`, else `developmentLanguage`.
std::string chooseLanguage(const std::vector<std::string>& available, const std::vector<std::string>& wanted,
                           const std::string& developmentLanguage);

// A language code that may become a folder name: 2-3 ASCII letters, then subtags of ASCII letters or digits,
// each after one '-' or '_'; at most 64 characters.
bool isValidLanguageCode(std::string_view code);
// A table name that may become a file name: one or more of [A-Za-z0-9_-], at most 64 characters.
bool isValidTableName(std::string_view name);

}  // namespace vx
