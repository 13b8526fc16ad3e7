// The text formatter, against a reference written from its contract: "%%" is "%", "%@" the next argument,
// "%n$@" argument n (1 to 9); none for any other '%' sequence, for plain and positional placeholders
// together, and for an argument the call does not have.

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Assets/TextFormatter.hpp"
#include "FuzzTarget.hpp"

namespace {

std::optional<std::string> reference(const std::string& text, const std::vector<std::string>& arguments) {
    std::string out;
    bool plain = false;
    bool positional = false;
    std::size_t next = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        const std::string rest = text.substr(i + 1, 3);
        std::size_t index = 0;
        if (rest.starts_with("%")) {
            out += '%';
            i += 1;
            continue;
        } else if (rest.starts_with("@")) {
            plain = true;
            index = next++;
            i += 1;
        } else if (rest.size() == 3 && rest[0] >= '1' && rest[0] <= '9' && rest[1] == '$' && rest[2] == '@') {
            positional = true;
            index = static_cast<std::size_t>(rest[0] - '1');
            i += 3;
        } else {
            return std::nullopt;
        }
        if ((plain && positional) || index >= arguments.size()) {
            return std::nullopt;
        }
        out += arguments[index];
    }
    return out;
}

}  // namespace

VX_FUZZ_TARGET(text_formatter) {
    vx::fuzz::Bytes bytes(input);
    std::vector<std::string> arguments(bytes.take<std::uint8_t>() % 11);
    for (std::string& argument : arguments) {
        argument = bytes.text(32);
    }
    const auto rest = bytes.rest();
    const std::string text(reinterpret_cast<const char*>(rest.data()), rest.size());
    // Exactly the arguments' own storage, so that a read past them is seen by the sanitizers.
    const std::unique_ptr<std::string[]> own(new std::string[arguments.size()]);
    std::copy(arguments.begin(), arguments.end(), own.get());
    const std::optional<std::string> formatted = vx::formatText(text, std::span<const std::string>(own.get(), arguments.size()));
    vx::fuzz::check(formatted == reference(text, arguments), "the formatter and its reference disagree");
}
