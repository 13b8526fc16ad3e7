/*
 * Keeps one process-wide issue reporter behind a mutex and passes each reported issue to it, or
 * writes a stderr line when none is installed. The reporter is held by shared pointer, so
 * reportIssue can take its own reference under the lock and call it after releasing. IssueCapture
 * installs a reporter that appends to its shared state, and puts the previous reporter back when
 * it ends.
 */
#include "dependencies/IssueReporting.hpp"

#include <cstdio>
#include <memory>
#include <utility>

namespace vx::deps {

namespace {

struct Installed {
    std::mutex mutex;
    std::shared_ptr<const IssueReporter> reporter;  // null: the stderr reporter
};

Installed& installed() {
    static Installed* instance = new Installed();  // never destroyed: issues may come during exit
    return *instance;
}

}  // namespace

void writeIssueToStderr(const Issue& issue) {
    std::string line = issue.file + ":" + std::to_string(issue.line) + ": " + issue.message + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void reportIssue(std::string_view message, const char* file, int line) {
    std::shared_ptr<const IssueReporter> reporter;
    {
        std::lock_guard lock(installed().mutex);
        reporter = installed().reporter;
    }
    // A null file becomes an empty string, giving a line such as ":12: message".
    Issue issue{std::string(message), file != nullptr ? file : "", line};
    // Called without the lock, so a reporter may itself report or install another.
    if (reporter) {
        (*reporter)(issue);
    } else {
        writeIssueToStderr(issue);
    }
}

void reportIssue(std::string_view message, std::source_location where) {
    reportIssue(message, where.file_name(), static_cast<int>(where.line()));
}

IssueReporter setIssueReporter(IssueReporter reporter) {
    // An empty function is stored as null, which reportIssue reads as the stderr reporter.
    auto next = reporter ? std::make_shared<const IssueReporter>(std::move(reporter)) : nullptr;
    std::shared_ptr<const IssueReporter> previous;
    {
        std::lock_guard lock(installed().mutex);
        previous = std::exchange(installed().reporter, std::move(next));
    }
    return previous ? *previous : IssueReporter();
}

IssueCapture::IssueCapture() : state_(std::make_shared<State>()) {
    // The lambda shares the state, so a reporter copy that a concurrent reportIssue still holds
    // stays usable after the capture ends.
    previous_ = setIssueReporter([state = state_](const Issue& issue) {
        std::lock_guard lock(state->mutex);
        state->issues.push_back(issue);
    });
}

IssueCapture::~IssueCapture() {
    setIssueReporter(std::move(previous_));
}

std::vector<Issue> IssueCapture::issues() const {
    std::lock_guard lock(state_->mutex);
    return state_->issues;
}

}  // namespace vx::deps
