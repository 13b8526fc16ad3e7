#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "PasteboardInteraction/MessagePortsPasteboard.hpp"

namespace vx {

// The helper's one command. The desktop application starts the helper with its own process id and
// the identifier of the port it listens on; the helper then lives as long as the application does,
// or until SIGTERM.
struct Poll {
    static constexpr std::string_view commandName = "poll";

    static constexpr std::string_view blockedApplicationsHelp =
        "Blocked application bundle identifiers as a comma separated list";
    static constexpr std::string_view parentPidHelp =
        "Process id of the process who launched us, so we can terminate, when they do.";
    static constexpr std::string_view messagePortIdentifierHelp =
        "An identifier used to uniquely identify the message port.";

    std::string blockedApplications;
    std::int32_t parentPid = 0;
    MessagePorts::Pasteboard::Identifier messagePortIdentifier;

    // A process id as the command line gives it: an optional '-', then decimal digits only ("010" is
    // ten, never octal; no blanks, no sign '+', no hex), within the 32-bit signed range.
    static std::optional<std::int32_t> parseProcessIdentifier(std::string_view text);

    // Parses the arguments (the program name excluded). Throws ExitCode: status 0 with the help text
    // for standard output after a help request, status 64 with a message for standard error after a
    // usage error.
    static Poll parse(const std::vector<std::string>& arguments);

    // The help text, as --help prints it.
    static std::string helpText();

    // Parses, runs, and maps every outcome to the process's exit status, printing what the outcome
    // carries. Normally ends the process from an exit handler without returning.
    static int main(int argc, char** argv);

    // Builds the helper's life in order: the cancel bag, the SIGTERM exit, the parent lookup (a parent
    // that is not running throws ExitCode 64) and the exit on its termination, the copy pipeline, then
    // the main run loop for the rest of the process's life. Call on the main thread, with SIGTERM
    // blocked in every thread.
    void run() const;
};

}  // namespace vx
