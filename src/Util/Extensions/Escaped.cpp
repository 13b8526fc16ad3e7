/*
 * Escapes regex special characters. It makes one replacement pass per special string, and each
 * pass copies the text with a backslash before every occurrence.
 */
#include "Util/Extensions/Escaped.hpp"

namespace vx {

const std::vector<std::string>& Escaped::defaultSpecialChars() {
    static const std::vector<std::string> chars = {
        "\\", "-", "[", "]", "/", "{", "}", "(", ")", "*", "+", "?", ".", "^", "$", "|", "\n", ":", "&", ",", ";",
    };
    return chars;
}

// Both members come from the default list: escaped() always uses defaultSpecialChars, not the
// specialChars member.
Escaped::Escaped(std::string_view text) : specialChars(defaultSpecialChars()), string(escaped(text)) {}

std::string escaped(std::string_view text) {
    std::string current(text);
    // Passes run in list order. Example: for "a.b", the backslash pass changes nothing and the "."
    // pass gives "a\.b".
    for (const std::string& special : Escaped::defaultSpecialChars()) {
        std::string next;
        next.reserve(current.size());
        std::string::size_type from = 0;
        for (auto at = current.find(special, from); at != std::string::npos; at = current.find(special, from)) {
            next.append(current, from, at - from);
            next.push_back('\\');
            next.append(special);
            // The search resumes just past the match, so the backslash just inserted is never
            // found again within the same pass.
            from = at + special.size();
        }
        next.append(current, from, std::string::npos);
        current = std::move(next);
    }
    return current;
}

}  // namespace vx
