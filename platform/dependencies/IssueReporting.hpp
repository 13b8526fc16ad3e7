#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

namespace vx::deps {

// A failure that test code is told about: an unimplemented endpoint was called, or some
// other condition that a test must not reach.
struct Issue {
    std::string message;
    std::string file;
    int line = 0;

    friend bool operator==(const Issue&, const Issue&) = default;
};

// Receives every reported issue, on the thread that reports it.
using IssueReporter = std::function<void(const Issue&)>;

// Hands the issue to the installed reporter. Outside tests that writes one line,
// "<file>:<line>: <message>", to stderr; the test main installs a reporter that fails the
// running test.
void reportIssue(std::string_view message, std::source_location where = std::source_location::current());
void reportIssue(std::string_view message, const char* file, int line);

// Installs `reporter` for the whole process and returns the one it replaces. An empty
// reporter restores the stderr one.
IssueReporter setIssueReporter(IssueReporter reporter);

// The reporter in force before any is installed.
void writeIssueToStderr(const Issue& issue);

// Collects the issues reported anywhere in the process while it lives, instead of passing
// them to the reporter it replaces, which it puts back when it ends. For tests that expect
// issues.
class IssueCapture {
public:
    IssueCapture();
    ~IssueCapture();

    IssueCapture(const IssueCapture&) = delete;
    IssueCapture& operator=(const IssueCapture&) = delete;

    std::vector<Issue> issues() const;

private:
    struct State {
        mutable std::mutex mutex;
        std::vector<Issue> issues;
    };
    std::shared_ptr<State> state_;
    IssueReporter previous_;
};

}  // namespace vx::deps
