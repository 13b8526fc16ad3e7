/*
 * Scans from each '%' to the next, copying the plain text in between and appending one argument
 * per placeholder. positional and nextPlain record which style the text has used so far, so a
 * placeholder of the other style makes the text unfit.
 */
#include "Assets/TextFormatter.hpp"

namespace vx {

std::optional<std::string> formatText(std::string_view text, std::span<const std::string> arguments) {
    std::string out;
    // A guess of 16 bytes per argument, only to save reallocations.
    out.reserve(text.size() + 16 * arguments.size());
    std::size_t nextPlain = 0;
    bool positional = false;
    std::size_t start = 0;
    for (std::size_t percent = text.find('%'); percent != std::string_view::npos; percent = text.find('%', start)) {
        out.append(text.substr(start, percent - start));
        std::string_view rest = text.substr(percent + 1);
        const std::string* argument = nullptr;
        if (rest.starts_with('%')) {
            out.push_back('%');
            start = percent + 2;
            continue;
        }
        if (rest.starts_with('@')) {
            if (positional || nextPlain >= arguments.size()) {
                return std::nullopt;
            }
            argument = &arguments[nextPlain++];
            start = percent + 2;
        } else if (rest.size() >= 3 && rest[0] >= '1' && rest[0] <= '9' && rest[1] == '$' && rest[2] == '@') {
            // A single digit: "%1$@" reads arguments[0], while "%10$@" is unfit because rest[1] is
            // '0', not '$'.
            std::size_t index = static_cast<std::size_t>(rest[0] - '1');
            if (nextPlain > 0 || index >= arguments.size()) {
                return std::nullopt;
            }
            positional = true;
            argument = &arguments[index];
            start = percent + 4;
        } else {
            return std::nullopt;
        }
        out.append(*argument);
    }
    // The text after the last placeholder; with no '%' at all, the whole text.
    out.append(text.substr(start));
    return out;
}

}  // namespace vx
