// The helper's command line: the parser's verdict (help, usage error, or the three values) matches a reference
// reading of the command's contract, written here without the parser:
//  - each of --blocked-applications, --parent-pid and --message-port-identifier takes the next argument as
//    its value, whatever it looks like, or the text after "=" in the same argument; the last one counts;
//  - every --parent-pid given is an optional "-" and decimal digits within the 32-bit range; the other two
//    take any text;
//  - "--help" or "-h" asks for help, which wins over what is missing or unknown on the line (options not
//    given, unknown options, stray arguments), but not over an option left without its value at the end of
//    the line, nor over a --parent-pid that is no such number;
//  - anything else, and every argument after "--", is a usage error.
// Arguments that merely begin like a help request ("-hx", "--help=x") may give help or a usage error, as the
// parser reads short flags grouped and flags with values; they never give values.
//
// Input: arguments separated by zero bytes. An argument whose first byte is 1 to 8 begins with a word of
// the command line instead ("\x01=12" is "--parent-pid=12"), so that the fuzzer meets the options early.

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzTarget.hpp"
#include "PasteboardInteractionCLI/ExitCode.hpp"
#include "PasteboardInteractionCLI/Poll.hpp"

namespace {

const char* const words[] = {"--parent-pid", "--message-port-identifier", "--blocked-applications", "--help",
                             "-h",           "--",                        "-",                      "="};

std::vector<std::string> argumentsOf(std::span<const std::uint8_t> input) {
    std::vector<std::string> arguments;
    if (!input.empty()) {
        arguments.emplace_back();
    }
    for (const std::uint8_t byte : input) {
        if (byte == 0) {
            arguments.emplace_back();
        } else if (arguments.back().empty() && byte >= 1 && byte <= std::size(words)) {
            arguments.back() = words[byte - 1];
        } else {
            arguments.back().push_back(static_cast<char>(byte));
        }
    }
    return arguments;
}

struct Verdict {
    enum Kind { help, usage, accepted, helpOrUsage } kind = usage;
    std::string blockedApplications;
    std::int32_t parentPid = 0;
    std::string messagePortIdentifier;
};

std::optional<std::int32_t> decimal(std::string_view text) {
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

Verdict reference(const std::vector<std::string>& arguments) {
    std::optional<std::string> values[3];
    bool help = false;
    bool helpLike = false;
    bool unknown = false;
    bool badValue = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (argument == "--") {
            unknown = unknown || i + 1 < arguments.size();
            break;
        }
        const std::size_t equals = argument.find('=');
        const std::string_view name = argument.substr(0, equals);
        int option = -1;
        for (int o = 0; o < 3; ++o) {
            option = name == words[o] ? o : option;
        }
        if (option >= 0 && (equals != std::string_view::npos || i + 1 < arguments.size())) {
            values[option] =
                equals != std::string_view::npos ? std::string(argument.substr(equals + 1)) : arguments[++i];
            badValue = badValue || (option == 0 && !decimal(*values[0]));
        } else if (option >= 0) {
            badValue = true;
            break;
        } else if (argument == "--help" || argument == "-h") {
            help = true;
        } else if (name == "--help" || (argument.starts_with("-h") && !argument.starts_with("--"))) {
            helpLike = true;
        } else {
            unknown = true;
        }
    }
    const std::optional<std::int32_t> pid = values[0] ? decimal(*values[0]) : std::nullopt;
    Verdict verdict;
    if (helpLike) {
        verdict.kind = Verdict::helpOrUsage;
    } else if (help && !badValue) {
        verdict.kind = Verdict::help;
    } else if (badValue || unknown || help || !pid || !values[1]) {
        verdict.kind = Verdict::usage;
    } else {
        verdict = {Verdict::accepted, values[2].value_or(""), *pid, *values[1]};
    }
    return verdict;
}

Verdict parsed(const std::vector<std::string>& arguments) {
    try {
        const vx::Poll command = vx::Poll::parse(arguments);
        return {Verdict::accepted, command.blockedApplications, command.parentPid,
                command.messagePortIdentifier.rawValue};
    } catch (const vx::ExitCode& exit) {
        if (exit.status() == 0 && !exit.standardOutput().empty() && exit.standardError().empty()) {
            return {Verdict::help, {}, 0, {}};
        }
        if (exit.status() == vx::ExitCode::usage && exit.standardOutput().empty() && !exit.standardError().empty()) {
            return {Verdict::usage, {}, 0, {}};
        }
        vx::fuzz::broken("the parser ended with status " + std::to_string(exit.status()) +
                         " or printed where it should not");
    }
}

}  // namespace

VX_FUZZ_TARGET(command_line) {
    const std::vector<std::string> arguments = argumentsOf(input);
    const Verdict expected = reference(arguments);
    const Verdict got = parsed(arguments);
    if (expected.kind == Verdict::helpOrUsage) {
        vx::fuzz::check(got.kind == Verdict::help || got.kind == Verdict::usage,
                        "an argument that begins like a help request gave values");
        return;
    }
    const char* const wrong[] = {"the parser gave help where it should not",
                                 "the parser refused a good line or help", "the parser accepted a bad line"};
    vx::fuzz::check(got.kind == expected.kind, wrong[got.kind]);
    if (expected.kind == Verdict::accepted) {
        vx::fuzz::check(got.blockedApplications == expected.blockedApplications &&
                            got.parentPid == expected.parentPid &&
                            got.messagePortIdentifier == expected.messagePortIdentifier,
                        "the parser read other values than the line gives");
    }
}
