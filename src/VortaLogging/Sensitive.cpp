#include "VortaLogging/Sensitive.hpp"

#include <pwd.h>
#include <unistd.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <cerrno>
#include <climits>
#include <memory>

#include "Util/Extensions/Ext+String.hpp"

namespace vx {

namespace {

icu::UnicodeString unicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

// Compiled with the default flags; null when it does not compile.
std::unique_ptr<icu::RegexPattern> compile(std::string_view pattern) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(unicode(pattern), 0, parseError, status));
    return U_SUCCESS(status) ? std::move(compiled) : nullptr;
}

// The three patterns that classify a name, compiled once; they are constant and always compile.
struct Classifiers {
    std::unique_ptr<icu::RegexPattern> both = compile("^\\b.*\\b$");
    std::unique_ptr<icu::RegexPattern> left = compile("^.*\\b$");
    std::unique_ptr<icu::RegexPattern> right = compile("^\\b.*$");
};

const Classifiers& classifiers() {
    static const Classifiers* const made = new Classifiers();
    return *made;
}

// A match anchored at the start of the whole name.
bool matchesAtStart(const icu::RegexPattern& pattern, const icu::UnicodeString& name) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(name, status));
    if (U_FAILURE(status) || !matcher) return false;
    const bool found = matcher->lookingAt(status);
    return U_SUCCESS(status) && found;
}

UserNames readUserNames() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 1024, '\0');
    passwd entry{};
    passwd* found = nullptr;
    for (;;) {
        const int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (error != ERANGE || buffer.size() >= (std::size_t{1} << 20)) break;
        buffer.resize(buffer.size() * 2);
    }
    if (!found) return {};
    UserNames names;
    if (found->pw_gecos) {
        const std::string_view gecos(found->pw_gecos);
        names.fullName = std::string(gecos.substr(0, gecos.find(',')));
    }
    if (found->pw_name) names.shortName = found->pw_name;
    return names;
}

}  // namespace

std::string Sensitive::pattern() const {
    const bool boundaryBefore = case_ == Case::noBoundaries || case_ == Case::rightBoundary;
    const bool boundaryAfter = case_ == Case::noBoundaries || case_ == Case::leftBoundary;
    return std::string(boundaryBefore ? "\\b" : "\\B") + text_.string + (boundaryAfter ? "\\b" : "\\B");
}

std::string Sensitive::unescaped() const {
    // Escaping puts one backslash before each special character, backslashes included.
    std::string text;
    text.reserve(text_.string.size());
    for (std::size_t i = 0; i < text_.string.size(); ++i) {
        if (text_.string[i] == '\\' && i + 1 < text_.string.size()) ++i;
        text.push_back(text_.string[i]);
    }
    return text;
}

Sensitive makeSensitive(std::string_view name) {
    const Classifiers& patterns = classifiers();
    const icu::UnicodeString text = unicode(name);
    Escaped escaped(name);
    if (matchesAtStart(*patterns.both, text)) return Sensitive::noBoundaries(std::move(escaped));
    if (matchesAtStart(*patterns.left, text)) return Sensitive::leftBoundary(std::move(escaped));
    if (matchesAtStart(*patterns.right, text)) return Sensitive::rightBoundary(std::move(escaped));
    return Sensitive::bothBoundaries(std::move(escaped));
}

const UserNames& UserNames::current() {
    static const UserNames* const names = new UserNames(readUserNames());
    return *names;
}

std::vector<Sensitive> sensitiveValues(const UserNames& names) {
    return {makeSensitive(names.fullName), makeSensitive(names.shortName)};
}

const std::vector<Sensitive>& sensitiveValues() {
    static const auto* const values = new std::vector<Sensitive>(sensitiveValues(UserNames::current()));
    return *values;
}

std::string redact(std::string_view text, const std::vector<Sensitive>& values) {
    if (trimmingWhitespaceAndNewlines(text).empty()) return {};
    // ICU indexes with 32-bit integers; no error description comes near that size.
    if (text.size() > static_cast<std::size_t>(INT32_MAX)) return std::string(text);
    icu::UnicodeString current = unicode(text);
    bool replaced = false;
    for (const Sensitive& value : values) {
        // Judged on the name itself: escaped, a line break gains a backslash and would no longer
        // trim away, and a name of blanks and line breaks would then redact blanks in the text.
        if (trimmingWhitespaceAndNewlines(value.unescaped()).empty()) continue;
        // Every escaped name compiles; a pattern that did not would leave the text as it is.
        const std::unique_ptr<icu::RegexPattern> pattern = compile(value.pattern());
        if (!pattern) continue;
        icu::UnicodeString result;
        {
            UErrorCode status = U_ZERO_ERROR;
            const std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(current, status));
            if (U_FAILURE(status) || !matcher) continue;
            if (!matcher->find(0, status) || U_FAILURE(status)) continue;
            result = matcher->replaceAll(icu::UnicodeString(u"[REDACTED]"), status);
            if (U_FAILURE(status)) continue;
        }
        current = std::move(result);
        replaced = true;
    }
    // Untouched texts come back byte for byte, ill-formed UTF-8 included.
    if (!replaced) return std::string(text);
    std::string result;
    current.toUTF8String(result);
    return result;
}

std::string redact(std::string_view text) { return redact(text, sensitiveValues()); }

}  // namespace vx
