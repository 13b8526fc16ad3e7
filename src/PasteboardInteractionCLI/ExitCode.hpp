#pragma once

#include <exception>
#include <string>
#include <utility>

namespace vx {

// Ends the command with an exit status instead of a result: the parser's own outcomes (help, usage
// errors) and run's refusals. The entry point prints the texts it carries, if any, and exits with
// the status.
class ExitCode : public std::exception {
public:
    // Sysexits' EX_USAGE: a usage error, or a parent that is not running.
    static constexpr int usage = 64;
    // Sysexits' EX_SOFTWARE: an unexpected internal error.
    static constexpr int software = 70;

    explicit ExitCode(int status, std::string standardOutput = {}, std::string standardError = {})
        : status_(status), standardOutput_(std::move(standardOutput)), standardError_(std::move(standardError)) {}

    int status() const noexcept { return status_; }
    const std::string& standardOutput() const noexcept { return standardOutput_; }
    const std::string& standardError() const noexcept { return standardError_; }

    const char* what() const noexcept override { return "exit"; }

private:
    int status_;
    std::string standardOutput_;
    std::string standardError_;
};

}  // namespace vx
