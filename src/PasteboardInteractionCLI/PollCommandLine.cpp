// The command line of the helper's one command, apart from its run, so that the parser can be built and
// fuzzed on its own.
#include "PasteboardInteractionCLI/Poll.hpp"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iterator>
#include <limits>
#include <memory>

#include "PasteboardInteractionCLI/ExitCode.hpp"

namespace vx {

namespace {

constexpr std::string_view blockedApplicationsOption = "--blocked-applications";
constexpr std::string_view parentPidOption = "--parent-pid";
constexpr std::string_view messagePortIdentifierOption = "--message-port-identifier";

bool takesValue(std::string_view argument) {
    return argument == blockedApplicationsOption || argument == parentPidOption ||
           argument == messagePortIdentifierOption;
}

// The parser drops an empty value written after "=" ("--message-port-identifier=") and takes the
// next argument instead, so such an option is handed over as the option and an empty argument.
// An option's value is never rewritten, nor anything after "--".
std::vector<std::string> separateEmptyValues(const std::vector<std::string>& arguments) {
    std::vector<std::string> result;
    result.reserve(arguments.size() + 3);
    for (auto it = arguments.begin(); it != arguments.end(); ++it) {
        const std::string_view argument = *it;
        if (argument == "--") {
            result.insert(result.end(), it, arguments.end());
            break;
        }
        if (takesValue(argument)) {
            result.push_back(*it);
            if (std::next(it) != arguments.end()) result.push_back(*++it);
        } else if (argument.ends_with('=') && takesValue(argument.substr(0, argument.size() - 1))) {
            result.emplace_back(argument.substr(0, argument.size() - 1));
            result.emplace_back();
        } else {
            result.push_back(*it);
        }
    }
    return result;
}

// The parser with the command's three options bound to `command` and to the raw text of
// --parent-pid, which is converted by parseProcessIdentifier rather than by the parser (the
// parser's own integer reading takes "010" as octal and "0x10" as hex).
std::unique_ptr<CLI::App> makeParser(Poll& command, std::string& parentPidText) {
    auto app = std::make_unique<CLI::App>("", std::string(Poll::commandName));
    app->add_option(std::string(blockedApplicationsOption), command.blockedApplications,
                    std::string(Poll::blockedApplicationsHelp))
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app->add_option(std::string(parentPidOption), parentPidText, std::string(Poll::parentPidHelp))
        ->required()
        ->type_name("PID")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
        ->check(CLI::Validator(
            [](std::string& value) -> std::string {
                if (Poll::parseProcessIdentifier(value)) return {};
                return "\"" + value + "\" is not a 32-bit decimal integer";
            },
            "", "PID"));
    app->add_option(std::string(messagePortIdentifierOption), command.messagePortIdentifier.rawValue,
                    std::string(Poll::messagePortIdentifierHelp))
        ->required()
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    return app;
}

}  // namespace

std::optional<std::int32_t> Poll::parseProcessIdentifier(std::string_view text) {
    const bool negative = !text.empty() && text.front() == '-';
    const std::string_view digits = negative ? text.substr(1) : text;
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    // Accumulated towards the negative side, which holds the whole 32-bit range.
    std::int64_t value = 0;
    for (const char c : digits) {
        value = value * 10 - (c - '0');
        if (value < std::numeric_limits<std::int32_t>::min()) return std::nullopt;
    }
    if (!negative) {
        value = -value;
        if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

std::string Poll::helpText() {
    Poll command;
    std::string parentPidText;
    return makeParser(command, parentPidText)->help();
}

Poll Poll::parse(const std::vector<std::string>& arguments) {
    Poll command;
    std::string parentPidText;
    auto app = makeParser(command, parentPidText);
    try {
        // The parser takes its arguments last first.
        const std::vector<std::string> separated = separateEmptyValues(arguments);
        std::vector<std::string> reversed(separated.rbegin(), separated.rend());
        app->parse(reversed);
    } catch (const CLI::CallForHelp&) {
        throw ExitCode(0, app->help());
    } catch (const CLI::CallForAllHelp&) {
        throw ExitCode(0, app->help("", CLI::AppFormatMode::All));
    } catch (const CLI::ParseError& error) {
        throw ExitCode(ExitCode::usage, {},
                       std::string("Error: ") + error.what() + "\nRun with --help for more information.\n");
    }
    command.parentPid = *parseProcessIdentifier(parentPidText);
    return command;
}

}  // namespace vx
