#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Util/Extensions/Escaped.hpp"

namespace vx {

// One text to keep out of error descriptions, escaped for a regular expression, with the word
// boundaries its pattern asks for at either end. A name that starts (ends) with a word character
// must start (end) at a word boundary, so "jane" stays inside "janet"; one that starts (ends) with
// another character must not, since "\b" could never match there.
class Sensitive {
public:
    enum class Case { noBoundaries, leftBoundary, rightBoundary, bothBoundaries };

    static Sensitive noBoundaries(Escaped text) { return Sensitive(Case::noBoundaries, std::move(text)); }
    static Sensitive leftBoundary(Escaped text) { return Sensitive(Case::leftBoundary, std::move(text)); }
    static Sensitive rightBoundary(Escaped text) { return Sensitive(Case::rightBoundary, std::move(text)); }
    static Sensitive bothBoundaries(Escaped text) { return Sensitive(Case::bothBoundaries, std::move(text)); }

    Case kind() const noexcept { return case_; }
    const Escaped& text() const noexcept { return text_; }

    // "\b" T "\b", "\B" T "\b", "\b" T "\B" or "\B" T "\B", by case.
    std::string pattern() const;
    // The text as it was before escaping.
    std::string unescaped() const;

    friend bool operator==(const Sensitive& a, const Sensitive& b) {
        return a.case_ == b.case_ && a.text_.string == b.text_.string;
    }

private:
    Sensitive(Case kind, Escaped text) : case_(kind), text_(std::move(text)) {}

    Case case_;
    Escaped text_;
};

// The case for a name, from where it has word boundaries, carrying the name escaped.
Sensitive makeSensitive(std::string_view name);

// The user's names as the system knows them: the full name (the account's GECOS field up to its
// first comma) and the short (login) name. Without an account entry both are empty.
struct UserNames {
    std::string fullName;
    std::string shortName;

    // Read from the account database for this process's user, once per process.
    static const UserNames& current();
};

// The full name, then the short name, as Sensitive values.
std::vector<Sensitive> sensitiveValues(const UserNames& names);
// Those of the current user, made once per process.
const std::vector<Sensitive>& sensitiveValues();

// The text with every occurrence of each value replaced by "[REDACTED]" (case-sensitive, in list
// order). A text that is blank once trimmed of white space and line breaks gives ""; a value that is
// blank once trimmed redacts nothing.
std::string redact(std::string_view text, const std::vector<Sensitive>& values);
// With the current user's names.
std::string redact(std::string_view text);

}  // namespace vx
